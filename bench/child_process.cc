/*
 * Runs a function in a forked child, which writes the function's returned bytes into a pipe, while
 * the parent reads that pipe to end of file and then reaps the child with wait4 for its exit
 * status and peak resident memory. write_all and read_to_end retry any call a signal interrupts.
 * The parent drains the pipe before waiting, because a child whose bytes overflow the pipe's
 * buffer blocks in write until they are read.
 */
#include "bench/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bench {

namespace {

bool write_all(int fd, const char* p, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // Any other zero or negative result fails the whole write; a short write advances the pointer
    // and loops for the rest.
    if (n <= 0) return false;
    p += n;
    length -= size_t(n);
  }
  return true;
}

std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file, once every write end is closed, or a read error returns whatever has arrived so
    // far.
    if (n <= 0) return bytes;
    bytes.append(buffer, size_t(n));
  }
}

}  // namespace

ChildOutput run_in_child_process(const std::function<std::string()>& body) {
  ChildOutput out;
  int fds[2];
  if (::pipe(fds) != 0) {
    out.error = std::string("pipe: ") + std::strerror(errno);
    return out;
  }
  std::fflush(nullptr);  // nothing buffered here is written twice
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    out.error = std::string("fork: ") + std::strerror(errno);
    return out;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const std::string bytes = body();
    const bool sent = write_all(fds[1], bytes.data(), bytes.size());
    // _exit skips stdio's own flush, so anything the body printed is flushed here by hand.
    std::fflush(nullptr);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  // The parent's write end is closed first; otherwise this read would never see end of file.
  out.bytes = read_to_end(fds[0]);
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // ru_maxrss is in kilobytes on Linux.
  out.peak_kib = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    out.error = "child killed by signal " + std::to_string(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.error = "child ended without handing its result over";
  }
  return out;
}

}  // namespace bench
