// Pages whose images were damaged on disk, as a station that changes them
// meets them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/os/memory_file_system.h"
#include "tests/tps/station.h"
#include "tps/base/bytes.h"
#include "tps/errors/fault.h"
#include "tps/errors/fault_codes.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Station;

// The size estimate at offset 8 of a page image bounds the image from
// above. One short of it (here the bare page header) cannot be taken as
// it is: removing records would take the estimate below zero, and the
// commit would size the page's image by it.
TEST(DamagedPage, SizeEstimateShortOfTheImageIsRecomputed) {
  os::MemoryFileSystem fs;
  {
    Station first(fs, "/e.tps");
    ASSERT_EQ(first.update([](PageTree& tree) {
      for (uint32_t i = 0; i < 20; ++i) Station::put(tree, numbered_key(i), std::string(30, 'e'));
    }), 0);
  }
  std::vector<uint8_t> bytes = fs.contents("/e.tps");
  const size_t root = size_t(load_u32le(bytes.data() + 28)) * 256 + 512;
  ASSERT_EQ(bytes[root + 12], 0) << "the root is a leaf";
  store_u16le(bytes.data() + root + 8, kPageHeaderSize);
  fs.set_contents("/e.tps", bytes);

  Station station(fs, "/e.tps");
  ASSERT_EQ(station.update([](PageTree& tree) {
    for (uint32_t i = 0; i < 20; i += 2) {
      const std::string key = numbered_key(i);
      tree.remove(testing::bytes_of(key), key.size());
    }
  }), 0);
  Station reader(fs, "/e.tps", false);
  EXPECT_EQ(reader.read_all().size(), 10u);
  EXPECT_TRUE(reader.last_report().consistent()) << testing::problems_of(reader.last_report());
  const std::vector<uint8_t> after = fs.contents("/e.tps");
  const size_t page = size_t(load_u32le(after.data() + 28)) * 256 + 512;
  EXPECT_GE(load_u16le(after.data() + page + 8), load_u16le(after.data() + page + 6));
}

// A file of 400 records whose root is an index page above the leaves.
std::vector<uint8_t> two_level_file(os::MemoryFileSystem& fs, const std::string& path) {
  Station first(fs, path);
  EXPECT_EQ(first.update([](PageTree& tree) {
    for (uint32_t i = 0; i < 400; ++i)
      Station::put(tree, numbered_key(i), std::string(60 + i % 300, 'c'));
  }),
            0);
  return fs.contents(path);
}

// The child numbers of an index page come from the disk: one that can name
// no page of the file (in no region, or a new page's negative number) is a
// fault, not a page, nor an empty leaf that hides the records under it.
TEST(DamagedPage, ChildNumberThatNamesNoPageFaults) {
  for (const uint32_t child : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(child);
    os::MemoryFileSystem fs;
    std::vector<uint8_t> bytes = two_level_file(fs, "/c.tps");
    const size_t root = size_t(load_u32le(bytes.data() + 28)) * 256 + 512;
    ASSERT_EQ(bytes[root + 12], 1) << "the root is an index page above the leaves";
    store_u32le(bytes.data() + root + kPageHeaderSize, child);
    fs.set_contents("/c.tps", bytes);

    Station reader(fs, "/c.tps", false);
    PageTree tree(reader.file());
    const std::string first = numbered_key(0);
    try {
      tree.find_exact(testing::bytes_of(first), first.size());
      ADD_FAILURE() << "no fault";
    } catch (const EngineFault& f) {
      EXPECT_EQ(f.code(), fault::kPageInNoRegion);
    }
    reader.file().end_operation();
  }
}

// The CLOSE of a writable table cuts the file at the end of the page space
// its header gives, unless the header's regions are damaged: then that end
// is not known, and cutting there would take pages a repair could save.
TEST(DamagedPage, FileWithDamagedRegionsIsNotCut) {
  os::MemoryFileSystem fs;
  std::vector<uint8_t> bytes = two_level_file(fs, "/r.tps");
  FileHeader header;
  std::memcpy(header.bytes(), bytes.data(), FileHeader::kSize);
  int top = kLargestClass;
  while (top > 1 && header.region_empty(top)) --top;
  header.set_region(top, header.region_end(top) + 1000,
                    header.region_end(top));  // starts past its end
  std::memcpy(bytes.data(), header.bytes(), FileHeader::kSize);
  fs.set_contents("/r.tps", bytes);

  Station station(fs, "/r.tps");
  ASSERT_EQ(station.open_error(), 0);
  station.file().truncate();
  station.file().end_operation();
  EXPECT_EQ(fs.contents("/r.tps").size(), bytes.size());
}

}  // namespace
}  // namespace tps
