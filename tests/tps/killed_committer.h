// A committer in another process, killed at a random moment of its work.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace tps::testing {

// Forks a process that runs `commit(g)` for g = first, first + 1, ... and
// kills it 5 to 65 ms later. Returns the last generation whose commit the
// process saw succeed (first - 1 when none); -1 after reporting a failure
// (no process, or one that stopped on its own: a commit failed).
inline int commit_until_killed(int first, std::mt19937& random,
                               const std::function<int(int)>& commit) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return -1;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "no fork";
    return -1;
  }
  if (child == 0) {
    close(pipe_ends[0]);
    for (int g = first;; ++g) {
      if (commit(g) != 0) _exit(1);
      if (write(pipe_ends[1], &g, sizeof g) != sizeof g) _exit(2);
    }
  }
  close(pipe_ends[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  int committed = first - 1;
  for (int g; read(pipe_ends[0], &g, sizeof g) == sizeof g;) committed = g;
  close(pipe_ends[0]);
  if (!WIFSIGNALED(status)) {
    ADD_FAILURE() << "the committer stopped on its own: " << WEXITSTATUS(status);
    return -1;
  }
  return committed;
}

}  // namespace tps::testing
