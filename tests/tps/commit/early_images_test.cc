// A long transaction turns the dirty leaves it has left alone into their
// images before its commit. The file it commits must be the one it would
// have committed without: same pages, same places, same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/os/memory_file_system.h"
#include "tests/tps/station.h"
#include "tps/lock/transaction.h"
#include "tps/options/tcf_names.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Records;
using testing::Station;

constexpr PageCache::EarlyImagePolicy kNever{SIZE_MAX, 0};
// Every dirty leaf at the end of every operation: each page the transaction
// goes back to is decoded from its early image first.
constexpr PageCache::EarlyImagePolicy kAlways{0, 0};
// Only pages left alone for a while, once a few hold their records: the
// busy ones are passed over and met again later.
constexpr PageCache::EarlyImagePolicy kIdleOnes{16, 2};

struct Outcome {
  std::vector<uint8_t> file;  // the bytes committed
  Records records;            // what a reader finds
  size_t early_pages = 0;     // dirty leaves held as early images before the commit
  size_t dirty_pages = 0;
};

// One transaction of many operations on a file that already holds records:
// runs of appends, inserts and removals at random places, records of every
// length (so pages split, shrink and change class), and finds in between.
// It changes more pages than a commit keeps decoded after it, so the commit
// also frees leaves' records as it builds their images.
Outcome run_transaction(PageCache::EarlyImagePolicy policy, bool commit) {
  os::MemoryFileSystem fs;
  fs.make_directory("/school");
  const std::string path = "/school/early.tps";
  {
    Station setup(fs, path);
    EXPECT_EQ(setup.update([](PageTree& tree) {
      for (uint32_t i = 0; i < 400; ++i)
        Station::put(tree, numbered_key(i * 16), std::string(40, 'o'));
    }),
              0);
  }
  const std::vector<uint8_t> before = fs.contents(path);

  Outcome outcome;
  TcfNames names;
  TransactionList list(names);
  Station station(fs, path);
  station.file().cache().set_early_image_policy(policy);
  list.logout(station.file());
  std::mt19937 random(11);
  uint32_t appended = 400 * 16;
  for (int operation = 0; operation < 400; ++operation) {
    const int error = station.update([&](PageTree& tree) {
      for (int i = 0; i < 25; ++i) {
        const std::string data(size_t(random() % 700), char('a' + operation % 26));
        switch (random() % 4) {
          case 0:
            Station::put(tree, numbered_key(++appended), data);
            break;
          case 1: {
            const std::string key = numbered_key(uint32_t(random() % (400 * 16)));
            if (!tree.find_exact(testing::bytes_of(key), key.size())) Station::put(tree, key, data);
            break;
          }
          case 2: {
            const std::string key = numbered_key(uint32_t(random() % 400) * 16);
            if (tree.find_exact(testing::bytes_of(key), key.size()))
              tree.remove(testing::bytes_of(key), key.size());
            break;
          }
          default:
            tree.find_first_after(testing::bytes_of(data), data.size());
        }
      }
    });
    EXPECT_EQ(error, 0) << "operation " << operation;
    if (error) break;
  }
  for (const PageNode* p = station.file().cache().dirty().front(); p; p = p->list_next) {
    outcome.early_pages += p->early ? 1 : 0;
    ++outcome.dirty_pages;
  }
  if (commit) {
    EXPECT_EQ(list.commit(station.file()), 0);
  } else {
    list.rollback();
    EXPECT_TRUE(fs.contents(path) == before) << "a rollback leaves the file as it was";
  }
  outcome.file = fs.contents(path);
  Station reader(fs, path, false);
  outcome.records = reader.read_all();
  EXPECT_TRUE(reader.last_report().consistent()) << testing::problems_of(reader.last_report());
  return outcome;
}

TEST(EarlyImages, TheCommittedFileIsByteForByteTheOneCommittedWithout) {
  const Outcome without = run_transaction(kNever, true);
  EXPECT_EQ(without.early_pages, 0u);
  for (const PageCache::EarlyImagePolicy policy : {kAlways, kIdleOnes}) {
    const Outcome with = run_transaction(policy, true);
    EXPECT_GT(with.early_pages, 50u) << "the test should turn many pages into early images";
    EXPECT_GT(with.dirty_pages, PageCache::kRetiredLimit);
    EXPECT_EQ(with.records, without.records);
    EXPECT_TRUE(with.file == without.file) << "the files differ";
  }
}

TEST(EarlyImages, ARollbackDropsThemWithTheRestOfTheTransaction) {
  const Outcome rolled_back = run_transaction(kAlways, false);
  EXPECT_GT(rolled_back.early_pages, 50u);
  EXPECT_EQ(rolled_back.records.size(), 400u);
}

}  // namespace
}  // namespace tps
