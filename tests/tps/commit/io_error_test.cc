#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/fault_file_system.h"
#include "tests/tps/commit/scenario.h"
#include "tps/lock/station_locks.h"

namespace tps {
namespace {

using os::FaultFileSystem;
using testing::CommitHistory;
using testing::numbered_key;
using testing::Records;
using testing::Station;

uint64_t count(CommitHistory& history, FaultFileSystem::Op op) {
  history.restore();
  FaultFileSystem counting(history.memory());
  EXPECT_EQ(CommitHistory::run(counting), CommitHistory::kSteps);
  switch (op) {
    case FaultFileSystem::Op::read:
      return counting.reads();
    case FaultFileSystem::Op::write:
      return counting.writes();
    default:
      return counting.flushes();
  }
}

// The Nth read, write or flush fails, once or from then on: the running
// operation reports it, and the file holds the state before or after the
// commit that was running. A station that saw a failure once still reads a
// whole state afterwards.
TEST(IoErrors, AnyFailedReadWriteOrFlushLeavesAWholeState) {
  CommitHistory history;
  const std::pair<FaultFileSystem::Op, const char*> ops[] = {
      {FaultFileSystem::Op::read, "read"},
      {FaultFileSystem::Op::write, "write"},
      {FaultFileSystem::Op::flush, "flush"},
  };
  for (auto [op, name] : ops) {
    const uint64_t total = count(history, op);
    ASSERT_GT(total, 0u);
    for (bool persistent : {false, true}) {
      for (uint64_t n = 1; n <= total; ++n) {
        std::string context = std::string(name) + (persistent ? " failing from " : " failing at ") +
                              std::to_string(n);
        history.restore();
        FaultFileSystem faulty(history.memory());
        faulty.set_flush_failure_loses_data(true);
        if (persistent) {
          faulty.fail_from(op, n);
        } else {
          faulty.fail_once(op, n);
        }
        std::unique_ptr<Station> station;
        int completed = CommitHistory::run(faulty, &station);
        if (!persistent && station->open_error() == 0) {
          // The same station carries on once the fault is gone.
          faulty.clear_faults();
          testing::Records seen = station->read_all();
          bool whole = seen == history.state(completed) ||
                       (completed < CommitHistory::kSteps && seen == history.state(completed + 1));
          EXPECT_TRUE(whole) << context << ": the failing station sees a mixed state";
        }
        station.reset();
        history.expect_whole_state(completed, context);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// A header whose regions reach past what 32-bit offsets can name (a damaged
// one) leaves no place for a log: the commit is refused before anything is
// written, where the log would otherwise have landed on live pages.
// The lock bytes start at 2 GiB and nothing is ever written there (and
// past 4 GiB offsets no longer fit 32 bits). A commit whose pages or log
// would reach them is refused before it writes anything.
TEST(IoErrors, CommitRefusesToReachTheLockBytes) {
  os::MemoryFileSystem memory;
  const std::string path = "/far.tps";
  Records before;
  {
    Station writer(memory, path);
    ASSERT_EQ(writer.update([](PageTree& tree) {
      for (uint32_t i = 0; i < 2000; ++i) Station::put(tree, numbered_key(i), "old");
    }),
              0);
    before = writer.read_all();
  }
  std::vector<uint8_t> bytes = memory.contents(path);
  FileHeader header;
  std::memcpy(header.bytes(), bytes.data(), FileHeader::kSize);
  // The largest class's region grown, in whole slots, to where the lock
  // bytes start: the log of any change would lie on them.
  int32_t below = 0;
  for (int k = 0; k < kSizeClasses; ++k) below = std::max(below, header.region_end(k));
  const int32_t start =
      header.region_empty(kLargestClass) ? below : header.region_start(kLargestClass);
  const int32_t top = int32_t((kLockBase - kPageSpaceStart) / kPageUnit);
  header.set_region(kLargestClass, start,
                    start + kLargestClass * ((top - start) / kLargestClass + 1));
  ASSERT_GE(header.end_of_page_space(), kLockBase);
  ASSERT_LT(header.end_of_page_space(), kLockBase + kLargestClass * kPageUnit);
  std::memcpy(bytes.data(), header.bytes(), FileHeader::kSize);
  memory.set_contents(path, bytes);

  Station updater(memory, path);
  EXPECT_EQ(updater.update([](PageTree& tree) { Station::put(tree, numbered_key(5000), "new"); }),
            EFBIG);
  EXPECT_TRUE(memory.contents(path) == bytes) << "nothing written";
  EXPECT_EQ(updater.read_all(), before);
}

}  // namespace
}  // namespace tps
