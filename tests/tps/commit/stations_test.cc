/*
 * Runs stations in separate processes on one real file and checks what each side reads back. A
 * forked child either keeps committing while the parent reads, or commits while the parent commits
 * too; the third test repeatedly runs a committer that is killed and reopens the file after it.
 * Every generation rewrites the same 200 keys, so one read that shows two generation labels proves
 * a mixed commit. Each child reports through its exit status, which is zero only when none of its
 * updates failed, and the parent reaps it with waitpid.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>

#include "platform/os/file_system.h"
#include "tests/support/support.h"
#include "tests/tps/killed_committer.h"
#include "tests/tps/station.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Records;
using testing::Station;

// Number of records in every generation; each read in these tests must return exactly this many.
constexpr uint32_t kRecords = 200;

// Stores "generation N" plus i % 50 dots under each key. For example, record 57 of generation 3
// gets "generation 3" and seven dots, so the text before the first dot names the generation. On a
// later generation each key is removed before it is put again.
void write_generation(PageTree& tree, int generation, bool first) {
  for (uint32_t i = 0; i < kRecords; ++i) {
    std::string key = numbered_key(i);
    if (!first) tree.remove(testing::bytes_of(key), key.size());
    Station::put(tree, key, "generation " + std::to_string(generation) + std::string(i % 50, '.'));
  }
}

// One process commits generation after generation of the same records
// while another keeps reading: every read sees one whole generation.
TEST(Stations, ReaderInAnotherProcessSeesWholeCommitsOnly) {
  testing_support::TempDir dir;
  const std::string path = dir.file("shared.tps");
  {
    // The first generation is written and its station destroyed before the fork, so both processes
    // open a file that already holds all the records.
    Station writer(os::real_file_system(), path);
    ASSERT_EQ(writer.update([](PageTree& tree) { write_generation(tree, 0, true); }), 0);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child writes generations 1 to 40. _exit ends the copied process without running the
  // parent's test teardown or atexit handlers.
  if (child == 0) {
    Station writer(os::real_file_system(), path);
    int failures = 0;
    for (int g = 1; g <= 40; ++g) {
      failures += writer.update([g](PageTree& tree) { write_generation(tree, g, false); }) != 0;
    }
    _exit(failures == 0 ? 0 : 1);
  }
  Station reader(os::real_file_system(), path, false);
  ASSERT_EQ(reader.open_error(), 0);
  std::set<std::string> generations_seen;
  int status = 0;
  bool writer_done = false;
  while (!writer_done) {
    // The child's exit is noted before reading, so the last pass reads after the final commit;
    // that is what lets generation 40 be required at the end.
    writer_done = waitpid(child, &status, WNOHANG) == child;
    Records records = reader.read_all();
    ASSERT_EQ(records.size(), kRecords);
    ASSERT_TRUE(reader.last_report().consistent()) << testing::problems_of(reader.last_report());
    std::set<std::string> generations;
    // A record with i % 50 == 0 has no dot: find returns npos, substr keeps the whole string, and
    // the label is still the same.
    for (const auto& [key, data] : records) generations.insert(data.substr(0, data.find('.')));
    ASSERT_EQ(generations.size(), 1u) << "a read mixed two commits";
    generations_seen.insert(*generations.begin());
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(generations_seen.count("generation 40"));
}

// Two processes changing the same file are served one after the other by
// the update byte: no change is lost.
TEST(Stations, UpdatersInTwoProcessesTakeTurns) {
  testing_support::TempDir dir;
  const std::string path = dir.file("turns.tps");
  {
    Station s(os::real_file_system(), path);
    ASSERT_EQ(s.update([](PageTree& tree) { Station::put(tree, "seed", ""); }), 0);
  }
  // Each process makes 150 one-record updates with keys offset by base, so the two key sets (from
  // 100000 and from 200000) never overlap.
  auto work = [&](uint32_t base) {
    Station s(os::real_file_system(), path);
    int failures = 0;
    for (uint32_t i = 0; i < 150; ++i) {
      failures += s.update([&](PageTree& tree) { Station::put(tree, numbered_key(base + i), "w"); }) != 0;
    }
    return failures;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(work(100000) == 0 ? 0 : 1);
  EXPECT_EQ(work(200000), 0);
  int status = 0;
  // Blocks until the child ends.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Station check(os::real_file_system(), path, false);
  // 301 is the seed record plus 150 from each process; a lost update would show as fewer records.
  EXPECT_EQ(check.read_all().size(), 301u);
  EXPECT_TRUE(check.last_report().consistent()) << testing::problems_of(check.last_report());
}

// A process killed at any moment of its commits leaves the file to the next
// station with one whole generation, none older than the last one whose
// commit it saw succeed, and the next writer goes on from there.
TEST(Stations, WriterKilledAtAnyMomentLeavesTheLastWholeCommit) {
  testing_support::TempDir dir;
  const std::string path = dir.file("killed.tps");
  {
    Station writer(os::real_file_system(), path);
    ASSERT_EQ(writer.update([](PageTree& tree) { write_generation(tree, 0, true); }), 0);
  }
  // A fixed seed hands commit_until_killed the same random engine state on every run.
  std::mt19937 random(7);
  int generation = 0;
  for (int round = 0; round < 12; ++round) {
    std::unique_ptr<Station> writer;  // made in the committer's process, kept across its commits
    // The callback receives the generation to write; its first call in a round opens the writer
    // station, which is then reused for the following commits.
    const int committed = testing::commit_until_killed(generation + 1, random, [&](int g) {
      if (!writer) writer = std::make_unique<Station>(os::real_file_system(), path);
      return writer->update([g](PageTree& tree) { write_generation(tree, g, false); });
    });
    ASSERT_GE(committed, 0);

    Station next(os::real_file_system(), path);
    ASSERT_EQ(next.open_error(), 0);
    Records records = next.read_all();
    ASSERT_TRUE(next.last_report().consistent()) << testing::problems_of(next.last_report());
    ASSERT_EQ(records.size(), kRecords);
    std::set<std::string> generations;
    for (const auto& [key, data] : records) generations.insert(data.substr(0, data.find('.')));
    ASSERT_EQ(generations.size(), 1u) << "the file mixes two commits";
    // Parses N from the "generation N" label.
    const int found = std::stoi(generations.begin()->substr(std::string("generation ").size()));
    // The file may hold the last generation seen committed or the one after it, never anything
    // older.
    ASSERT_GE(found, committed) << "a commit the writer saw succeed is lost";
    ASSERT_LE(found, committed + 1);
    // The check update and the next round continue from one past the generation found, so
    // generation numbers keep rising across rounds.
    generation = found + 1;
    ASSERT_EQ(next.update([&](PageTree& tree) { write_generation(tree, generation, false); }), 0);
  }
}

}  // namespace
}  // namespace tps
