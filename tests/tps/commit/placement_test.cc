#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/os/memory_file_system.h"
#include "tests/tps/station.h"
#include "tps/commit/page_image.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Station;

TEST(Placement, PageGrowingIntoTheNextClassMovesHigherRegionsWithoutLosingPages) {
  os::MemoryFileSystem fs;
  Station station(fs, "/p.tps");
  // Several pages in class 1 and a few in higher classes.
  ASSERT_EQ(station.update([](PageTree& tree) {
    for (uint32_t i = 0; i < 600; ++i) Station::put(tree, numbered_key(i * 10), "x");
    Station::put(tree, "\xF0", std::string(3000, 'q'));
  }), 0);
  // Grow every record a little: pages change class, regions slide.
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(station.update([&](PageTree& tree) {
      for (uint32_t i = 0; i < 600; i += 3) {
        Station::put(tree, numbered_key(i * 10 + 1 + round), std::string(30 + 20 * round, 'g'));
      }
    }), 0);
    auto records = station.read_all();
    ASSERT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
    EXPECT_EQ(records.size(), 601u + 200u * (round + 1));
  }
}

TEST(Placement, DeletingTheOnlyRecordOfAPageFreesItsPlaceAtOnce) {
  os::MemoryFileSystem fs;
  Station station(fs, "/d.tps");
  ASSERT_EQ(station.update([](PageTree& tree) {
    for (uint32_t i = 0; i < 400; ++i) Station::put(tree, numbered_key(i), std::string(150, 'p'));
  }), 0);
  station.read_all();
  uint64_t pages_before = station.last_report().pages;
  // Empty a run of leaves; their places are taken by the regions' last pages.
  ASSERT_EQ(station.update([](PageTree& tree) {
    for (uint32_t i = 100; i < 300; ++i) {
      std::string key = numbered_key(i);
      tree.remove(testing::bytes_of(key), key.size());
    }
  }), 0);
  auto records = station.read_all();
  EXPECT_EQ(records.size(), 200u);
  EXPECT_LT(station.last_report().pages, pages_before);
  EXPECT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
}

// A station that has not read the pages a commit slides along moves them
// as they stand on disk. Each round runs on a fresh station: it empties
// pages (their places are taken at once by pages it has not read), then
// changes records all over, among them records of pages moved that way,
// and grows records so that pages change class and regions slide.
TEST(Placement, PagesMovedWithoutBeingReadStayWholeAndChangeable) {
  os::MemoryFileSystem fs;
  testing::Records expected;
  // Long keys make long index entries: several index pages under the root.
  auto key_of = [](uint32_t n) { return numbered_key(n) + std::string(200, 'k'); };
  auto put = [&](PageTree& tree, uint32_t n, size_t size, char fill) {
    const std::string key = key_of(n);
    Station::put(tree, key, std::string(size, fill));
    expected[key] = std::string(size, fill);
  };
  {
    Station first(fs, "/m.tps");
    ASSERT_EQ(first.update([&](PageTree& tree) {
      for (uint32_t n = 0; n < 6000; ++n) put(tree, n * 8, 20 + n % 7 * 40, 'a');
    }),
              0);
  }
  for (uint32_t round = 0; round < 4; ++round) {
    Station station(fs, "/m.tps");
    ASSERT_EQ(station.update([&](PageTree& tree) {
      const uint32_t emptied = 1000 + round * 1100;
      for (uint32_t n = emptied; n < emptied + 400; ++n) {
        const std::string key = key_of(n * 8);
        tree.remove(testing::bytes_of(key), key.size());
        expected.erase(key);
      }
      for (uint32_t n = round; n < 6000; n += 97) put(tree, n * 8 + 1, 10, 'c');
      for (uint32_t n = 2 * round; n < 6000; n += 250) put(tree, n * 8 + 2, 900, 'g');
    }),
              0)
        << "round " << round;
    // This station reads through the pages it kept: those the commit
    // changed decoded, those it only moved as their images.
    EXPECT_EQ(station.read_all(), expected) << "round " << round;
    EXPECT_TRUE(station.last_report().consistent()) << testing::problems_of(station.last_report());
    Station reader(fs, "/m.tps", false);
    EXPECT_EQ(reader.read_all(), expected) << "round " << round;
    ASSERT_TRUE(reader.last_report().consistent()) << testing::problems_of(reader.last_report());
  }
}

// A damaged header may claim any regions. A station may still change the
// file when only empty regions are out of place (where an empty region lies
// says nothing); regions that claim pages over others, ragged regions and
// regions near the largest page number refuse the commit with fault 3004,
// and the file keeps every byte.
TEST(Placement, HeaderRegionsArePlacedOnlyWhenTheyCanBe) {
  struct Case {
    const char* name;
    int region;
    int32_t start_past_end, length;  // from the top of the highest region; length 0: empty
    int expected;
  };
  const Case cases[] = {
      {"empty region at page 0", 50, INT32_MIN, 0, 0},
      {"empty region far above", 50, 1000, 0, 0},
      {"region over the pages below", 50, INT32_MIN, 50, -fault::kRegionsNotPlaceable},
      {"ragged region", 50, 0, 7, -fault::kRegionsNotPlaceable},
      {"region at the largest page numbers", 59, 0x7FFFFF00, 59, -fault::kRegionsNotPlaceable},
      {"region 0 below the lowest page number", 0, INT32_MIN + 1, 0, -fault::kRegionsNotPlaceable},
  };
  for (const Case& c : cases) {
    os::MemoryFileSystem fs;
    {
      Station first(fs, "/r.tps");
      ASSERT_EQ(first.update([](PageTree& tree) {
        for (uint32_t i = 0; i < 300; ++i)
          Station::put(tree, numbered_key(i), std::string(40 + i % 90, 'r'));
      }),
                0);
    }
    std::vector<uint8_t> bytes = fs.contents("/r.tps");
    uint32_t top = 0;
    for (int k = 1; k < kSizeClasses; ++k)
      top = std::max(top, load_u32le(bytes.data() + 272 + 4 * k));
    const int32_t start = c.start_past_end == INT32_MIN ? 0 : int32_t(top) + c.start_past_end;
    store_u32le(bytes.data() + 32 + 4 * c.region, uint32_t(start));
    store_u32le(bytes.data() + 272 + 4 * c.region, uint32_t(start + c.length));
    fs.set_contents("/r.tps", bytes);

    Station station(fs, "/r.tps");
    EXPECT_EQ(
        station.update([](PageTree& tree) { Station::put(tree, numbered_key(5000), "added"); }),
        c.expected)
        << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(fs.contents("/r.tps"), bytes) << c.name;
      continue;
    }
    Station reader(fs, "/r.tps", false);
    EXPECT_EQ(reader.read_all().at(numbered_key(5000)), "added") << c.name;
    EXPECT_TRUE(reader.last_report().consistent())
        << c.name << testing::problems_of(reader.last_report());
  }
}

TEST(PageImage, CompressedFormIsKeptOnlyWhenItSavesAUnit) {
  auto page_with = [](const std::string& record, PageNode& page) {
    page.records.insert(RecordNode::create(nullptr, 0, 0));
    page.records.insert(RecordNode::create(testing::bytes_of(record), uint16_t(record.size()), 1));
    page.recompute_estimate();
    return build_page_image(&page);
  };
  // A run of 40 saves bytes but not a whole 256-byte unit: stored plain.
  std::string record = "k" + std::string(40, '\0');
  for (int i = 0; i < 160; ++i) record += char(i + 1);
  PageNode small;
  EXPECT_EQ(page_with(record, small), 1);
  EXPECT_EQ(load_u16le(small.image.data() + 4), load_u16le(small.image.data() + 6));
  // A long run saves a unit: stored compressed.
  PageNode page;
  EXPECT_EQ(page_with("k" + std::string(600, '\0'), page), 1);
  EXPECT_LT(load_u16le(page.image.data() + 4), load_u16le(page.image.data() + 6));
  for (size_t i = load_u16le(page.image.data() + 4); i < page.image.size(); ++i) {
    ASSERT_EQ(page.image[i], 0xB0);
  }
}

}  // namespace
}  // namespace tps
