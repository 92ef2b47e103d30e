#include <gtest/gtest.h>

#include "platform/os/fault_file_system.h"
#include "platform/os/memory_file_system.h"
#include "tests/tps/station.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Records;
using testing::Station;

// A commit sends neighbouring page images in one write: loading a new file
// (pages straight home) and then adding a record beside every one (pages
// through the log, then home) each take a handful of writes however many
// pages they touch, and the file reads back whole after each.
TEST(CommitWrites, NeighbouringPagesGoInOneWrite) {
  os::MemoryFileSystem memory;
  os::FaultFileSystem fs(memory);
  Station station(fs, "/w.tps");
  Records expected;
  auto put_every_other = [&](uint32_t first) {
    return station.update([&](PageTree& tree) {
      for (uint32_t i = first; i < 4000; i += 2) {
        const std::string data(150, char('a' + i % 7));
        Station::put(tree, numbered_key(i), data);
        expected[numbered_key(i)] = data;
      }
    });
  };
  for (uint32_t first : {0u, 1u}) {
    fs.reset_counters();
    ASSERT_EQ(put_every_other(first), 0);
    const uint64_t writes = fs.writes();
    EXPECT_EQ(station.read_all(), expected) << first;
    ASSERT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
    const uint64_t pages = station.last_report().pages;
    ASSERT_GT(pages, 100u);
    EXPECT_LT(writes, pages / 10) << first;
  }
}

}  // namespace
}  // namespace tps
