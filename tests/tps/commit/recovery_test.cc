#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "platform/os/fault_file_system.h"
#include "platform/os/memory_file_system.h"
#include "tests/tps/crash_modes.h"
#include "tests/tps/station.h"
#include "tps/base/bytes.h"
#include "tps/commit/commit.h"
#include "tps/page/page_cache.h"

namespace tps {
namespace {

using testing::numbered_key;
using testing::Records;
using testing::Station;

// A file whose last commit stopped after phase 1: the old state on disk
// with a complete log of the new one.
class LoggedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Station writer(fs, path);
    ASSERT_EQ(writer.update([&](PageTree& tree) {
      for (uint32_t i = 0; i < 300; ++i) Station::put(tree, numbered_key(i), "old");
    }), 0);
    old_state = writer.read_all();

    writer.file().switch_to_update_mode();
    PageTree tree(writer.file());
    for (uint32_t i = 0; i < 300; i += 2) {
      std::string key = numbered_key(i);
      tree.remove(testing::bytes_of(key), key.size());
    }
    for (uint32_t i = 1000; i < 1100; ++i) Station::put(tree, numbered_key(i), "new");
    ASSERT_EQ(commit_phase1(writer.file()), 0);
    logged_bytes = fs.contents(path);
    // The writer's machine stops here: no phase 2.
    new_state = old_state;
    for (uint32_t i = 0; i < 300; i += 2) new_state.erase(numbered_key(i));
    for (uint32_t i = 1000; i < 1100; ++i) new_state[numbered_key(i)] = "new";
  }

  os::MemoryFileSystem fs;
  const std::string path = "/logged.tps";
  Records old_state, new_state;
  std::vector<uint8_t> logged_bytes;
};

TEST_F(LoggedFile, ReaderSeesTheNewStateWithoutWriting) {
  FileHeader on_disk;
  std::memcpy(on_disk.bytes(), logged_bytes.data(), 512);
  ASSERT_TRUE(on_disk.log_pending());
  Station reader(fs, path, false);
  ASSERT_EQ(reader.open_error(), 0);
  EXPECT_EQ(reader.read_all(), new_state);
  EXPECT_EQ(fs.contents(path), logged_bytes);
}

TEST_F(LoggedFile, FirstUpdaterReplaysTheLog) {
  Station reader(fs, path, false);
  reader.read_all();  // reads through first
  Station updater(fs, path);
  EXPECT_EQ(updater.read_all(), new_state);  // opened in reader mode: still reading through
  ASSERT_EQ(updater.update([](PageTree& tree) { Station::put(tree, "\x01", "after"); }), 0);
  FileHeader settled;
  std::memcpy(settled.bytes(), fs.contents(path).data(), 512);
  EXPECT_FALSE(settled.log_pending());
  Records expected = new_state;
  expected["\x01"] = "after";
  Station later(fs, path, false);
  EXPECT_EQ(later.read_all(), expected);
  EXPECT_TRUE(later.last_report().consistent()) << testing::problems_of(later.last_report());
  EXPECT_EQ(reader.read_all(), expected);  // the first reader notices the change
}

TEST_F(LoggedFile, LogEndingEarlyIsDiscardedAndTheOldStateKept) {
  FileHeader on_disk;
  std::memcpy(on_disk.bytes(), logged_bytes.data(), 512);
  std::vector<uint8_t> cut(logged_bytes.begin(), logged_bytes.begin() + on_disk.log_end() - 256);
  fs.set_contents(path, cut);
  Station reader(fs, path, false);
  EXPECT_EQ(reader.read_all(), old_state);
  Station updater(fs, path);
  ASSERT_EQ(updater.update([](PageTree&) {}), 0);  // an update view resets the log
  FileHeader settled;
  std::memcpy(settled.bytes(), fs.contents(path).data(), 512);
  EXPECT_FALSE(settled.log_pending());
  EXPECT_EQ(updater.read_all(), old_state);
}

// The replay reads every entry again after the walk. A log rewritten in
// between (here one entry's stored size grown to the largest a u16 holds,
// by a program that ignores the locks) must not make the replay read past
// its buffer or write more than the walk found.
TEST_F(LoggedFile, ReplayWritesTheEntriesAsTheWalkFoundThem) {
  FileHeader on_disk;
  std::memcpy(on_disk.bytes(), logged_bytes.data(), 512);
  // An entry longer than one unit: the walk reads its first unit alone, a
  // page load reads it whole.
  uint32_t target = 0;
  for (uint32_t at = on_disk.log_start(); at < on_disk.log_end();) {
    const uint32_t length = round_up_to_unit(load_u16le(logged_bytes.data() + at + 4));
    if (length > kPageUnit) {
      target = at;
      break;
    }
    at += length;
  }
  ASSERT_NE(target, 0u);
  // The updater walks the log twice, when it opens (in reader mode) and
  // before its update; those walks read the entry as it is. A read of its
  // first unit after them is the replay's.
  os::FaultFileSystem rewriting(fs);
  int unit_reads = 0;
  rewriting.alter_reads([&](uint64_t offset, std::span<uint8_t> bytes) {
    if (offset == target && bytes.size() == kPageUnit && ++unit_reads > 2)
      store_u16le(bytes.data() + 4, 0xFFFF);
  });
  {
    Station updater(rewriting, path);
    ASSERT_EQ(updater.update([](PageTree&) {}), 0);
  }
  rewriting.alter_reads(nullptr);
  Station later(fs, path, false);
  EXPECT_EQ(later.read_all(), new_state);
  EXPECT_TRUE(later.last_report().consistent()) << testing::problems_of(later.last_report());
}

// A read that fails while the log is walked or its logged state looked at
// says nothing of the log: whichever read fails, the update fails or goes
// through whole, and the committed state is never lost.
TEST_F(LoggedFile, FailedReadDuringRecoveryKeepsTheLog) {
  for (uint64_t failing = 1;; ++failing) {
    SCOPED_TRACE("read " + std::to_string(failing) + " fails");
    fs.set_contents(path, logged_bytes);
    os::FaultFileSystem faulty(fs);
    bool reached = false;
    {
      Station updater(faulty, path);
      ASSERT_EQ(updater.open_error(), 0);
      faulty.reset_counters();
      faulty.fail_once(os::FaultFileSystem::Op::read, failing);
      updater.update([](PageTree& tree) { Station::put(tree, "\x01", "after"); });
      reached = faulty.reads() >= failing;
      faulty.clear_faults();
    }
    Station later(fs, path, false);
    Records state = later.read_all();
    state.erase("\x01");  // the update itself may or may not have gone through
    EXPECT_EQ(state, new_state);
    EXPECT_TRUE(later.last_report().consistent()) << testing::problems_of(later.last_report());
    if (!reached) break;
  }
}

// A replay that fails half way leaves pages written home in part: the
// station must not go on from the logged header it took, as if the file
// were settled. Its next update replays the log again.
TEST_F(LoggedFile, FailedReplayIsTakenUpAgainByTheNextUpdate) {
  for (uint64_t failing = 1;; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    fs.set_contents(path, logged_bytes);
    os::FaultFileSystem faulty(fs);
    Station updater(faulty, path);
    ASSERT_EQ(updater.open_error(), 0);
    faulty.reset_counters();
    faulty.fail_once(os::FaultFileSystem::Op::write, failing);
    const int first = updater.update([](PageTree& tree) { Station::put(tree, "\x01", "first"); });
    const bool reached = faulty.writes() >= failing;
    faulty.clear_faults();
    ASSERT_EQ(updater.update([](PageTree& tree) { Station::put(tree, "\x02", "second"); }), 0);
    Records expected = new_state;
    if (first == 0) expected["\x01"] = "first";
    expected["\x02"] = "second";
    Station later(fs, path, false);
    EXPECT_EQ(later.read_all(), expected);
    EXPECT_TRUE(later.last_report().consistent()) << testing::problems_of(later.last_report());
    if (!reached) break;
  }
}

// Whichever write of a replay the machine stops at, and whatever it loses
// of what was not flushed, the next station finds the committed state: the
// new header goes home still naming the log until the pages are flushed.
TEST_F(LoggedFile, ReplayCutAtAnyWriteLeavesTheCommittedState) {
  for (const testing::CrashMode& mode : testing::kCrashModes) {
    for (uint64_t crash_at = 1;; ++crash_at) {
      SCOPED_TRACE(std::string(mode.name) + " at write " + std::to_string(crash_at));
      fs.set_contents(path, logged_bytes);
      os::FaultFileSystem faulty(fs);
      {
        Station updater(faulty, path);
        ASSERT_EQ(updater.open_error(), 0);
        faulty.reset_counters();
        faulty.plan_crash(testing::crash_plan(mode, crash_at));
        updater.update([](PageTree&) {});
      }
      const bool crashed = faulty.crashed();
      faulty.revive();
      Station later(fs, path, false);
      EXPECT_EQ(later.read_all(), new_state);
      EXPECT_TRUE(later.last_report().consistent()) << testing::problems_of(later.last_report());
      if (!crashed || ::testing::Test::HasFailure()) break;
    }
  }
}

// A logged commit of a transaction across files that cannot be told
// committed or not for now (its TCF refuses to be read) is neither replayed
// nor discarded: the update is refused and the log stays, to be replayed
// once the TCF answers.
TEST(LoggedTransaction, UndecidedLogStaysUntilTheCheckCanTell) {
  os::MemoryFileSystem fs;
  const std::string path = "/linked.tps";
  std::vector<uint8_t> logged;
  {
    Station writer(fs, path);
    ASSERT_EQ(writer.update([](PageTree& tree) { Station::put(tree, "a", "old"); }), 0);
    writer.file().switch_to_update_mode();
    PageTree tree(writer.file());
    Station::put(tree, "b", "new");
    Station::put(tree, "\xFF", "link");  // a transaction link record
    ASSERT_EQ(commit_phase1(writer.file()), 0);
    logged = fs.contents(path);
  }
  fs.set_contents(path, logged);
  Station updater(fs, path);
  ASSERT_EQ(updater.open_error(), 0);
  const FileObject::TransactionCheck installed = FileObject::transaction_check();
  auto verdict = FileObject::LoggedTransaction::undecided;
  FileObject::set_transaction_check([&](FileObject&) { return verdict; });
  EXPECT_NE(updater.update([](PageTree&) {}), 0);
  EXPECT_TRUE(fs.contents(path) == logged) << "the log is left as it was";
  verdict = FileObject::LoggedTransaction::committed;
  EXPECT_EQ(updater.update([](PageTree&) {}), 0);
  FileObject::set_transaction_check(installed);
  Station later(fs, path, false);
  const Records state = later.read_all();
  EXPECT_EQ(state.count("b") ? state.at("b") : "", "new");
}

TEST(PageCacheKeep, CacheSurvivesRefreshesUntilAnotherStationCommits) {
  os::MemoryFileSystem fs;
  Station a(fs, "/c.tps");
  ASSERT_EQ(a.update([](PageTree& tree) { Station::put(tree, "k1", "v"); }), 0);
  Station b(fs, "/c.tps");
  auto load_root = [&] {
    PageNode* root = b.file().load_root();
    b.file().end_operation();
    return root;
  };
  PageNode* root = load_root();
  EXPECT_EQ(load_root(), root);
  EXPECT_EQ(b.file().cache().find(b.file().header().root()), root);
  ASSERT_EQ(a.update([](PageTree& tree) { Station::put(tree, "k2", "v"); }), 0);
  ASSERT_EQ(b.file().refresh_header(), 0);
  EXPECT_EQ(b.file().cache().size(), 0u);
  b.file().end_operation();
  EXPECT_EQ(b.read_all().size(), 2u);
}

// Pages the cache lets go, and pages a commit wrote, are kept decoded and
// come back on the next load, across this station's own commits; another
// station's commit and this station's own change must still be seen.
TEST(PageCacheRetired, KeptPagesNeverOutliveAnotherStationsCommit) {
  os::MemoryFileSystem fs;
  Station a(fs, "/r.tps");
  const std::string payload(200, 'a');
  constexpr uint32_t kRecords = 3000;  // some 150 leaf pages, more than the cache keeps
  ASSERT_EQ(a.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < kRecords; ++i) Station::put(tree, numbered_key(i), payload);
  }), 0);
  auto value_at = [](Station& s, uint32_t i) {
    const std::string key = numbered_key(i);
    PageTree tree(s.file());
    const RecordRef ref = tree.find_exact(testing::bytes_of(key), key.size());
    std::string value = ref ? std::string(reinterpret_cast<const char*>(ref.record->data()), ref.record->data_length()) : "";
    s.file().end_operation();
    return value;
  };
  auto replace = [](PageTree& tree, uint32_t i, const std::string& value) {
    const std::string key = numbered_key(i);
    tree.remove(testing::bytes_of(key), key.size());
    Station::put(tree, key, value);
  };

  os::FaultFileSystem counting(fs);  // counts b's reads
  Station b(counting, "/r.tps");
  for (int round = 0; round < 2; ++round)
    for (uint32_t i = 0; i < kRecords; ++i) ASSERT_EQ(value_at(b, i), payload) << i;
  ASSERT_GT(b.file().cache().retired_pages(), 0u);

  // The page of key 0 was let go long ago; another station changes it.
  ASSERT_EQ(a.update([&](PageTree& tree) { replace(tree, 0, "theirs"); }), 0);
  EXPECT_EQ(value_at(b, 0), "theirs");
  for (uint32_t i = 1; i < kRecords; ++i) ASSERT_EQ(value_at(b, i), payload) << i;
  ASSERT_GT(b.file().cache().retired_pages(), 0u);

  ASSERT_EQ(b.update([&](PageTree& tree) { replace(tree, 1, "mine"); }), 0);
  // The pages the commit wrote are kept too, as the disk now holds them,
  // and with only its own commit since, its next view keeps all its pages.
  EXPECT_GT(b.file().cache().retired_pages(), 0u);
  counting.reset_counters();
  EXPECT_EQ(value_at(b, 1), "mine");
  EXPECT_EQ(counting.reads(), 1u);  // the header, and no page
  EXPECT_EQ(value_at(a, 1), "mine");
  EXPECT_EQ(value_at(a, 0), "theirs");
  ASSERT_EQ(a.update([&](PageTree& tree) { replace(tree, 1, "theirs again"); }), 0);
  EXPECT_EQ(value_at(b, 1), "theirs again");

  // Its own commit, then another station's before it looks again: nothing
  // it kept is trusted.
  ASSERT_EQ(b.update([&](PageTree& tree) { replace(tree, 2, "mine"); }), 0);
  ASSERT_EQ(a.update([&](PageTree& tree) { replace(tree, 2, "theirs"); }), 0);
  EXPECT_EQ(value_at(b, 2), "theirs");
}

// Pages kept decoded while this station changes the file: its changes
// move pages (emptied leaves give up their places, grown pages change class
// and slide the regions above them), its commits write other pages under
// the numbers of kept ones, and a discard throws its changes away. What it
// reads through kept pages must be what the disk holds.
TEST(PageCacheRetired, KeptPagesFollowThisStationsMovesCommitsAndDiscards) {
  os::MemoryFileSystem fs;
  Station a(fs, "/m.tps");
  Records expected;
  auto put = [&](PageTree& tree, uint32_t i, const std::string& value) {
    Station::put(tree, numbered_key(i), value);
    expected[numbered_key(i)] = value;
  };
  ASSERT_EQ(a.update([&](PageTree& tree) {
    for (uint32_t i = 0; i < 3000; ++i) put(tree, i * 4, std::string(150 + i % 90, 'a'));
  }), 0);

  Station b(fs, "/m.tps");
  // b reads through its page cache; a checks what the disk holds.
  auto expect_both_see = [&](const char* when) {
    Records seen;
    PageTree tree(b.file());
    uint8_t key[kRecordLengthLimit] = {};
    size_t key_length = 0;  // the empty key: before every record
    for (RecordRef ref = tree.find_first_after(key, key_length); ref;
         ref = tree.find_first_after(key, key_length, &ref)) {
      const RecordNode& r = *ref.record;
      seen[std::string(reinterpret_cast<const char*>(r.bytes()), r.key_length)] =
          std::string(reinterpret_cast<const char*>(r.data()), r.data_length());
      key_length = r.key_length;
      std::memcpy(key, r.bytes(), key_length);
    }
    b.file().end_operation();
    EXPECT_EQ(seen, expected) << when;
    EXPECT_EQ(a.read_all(), expected) << when;
    EXPECT_TRUE(a.last_report().consistent()) << when << testing::problems_of(a.last_report());
  };
  expect_both_see("before");  // b now keeps pages it let go
  ASSERT_GT(b.file().cache().retired_pages(), 0u);

  for (uint32_t round = 0; round < 3; ++round) {
    ASSERT_EQ(b.update([&](PageTree& tree) {
      // Empty a run of leaves, then grow records across the file.
      for (uint32_t i = 700 * round; i < 700 * round + 300; ++i) {
        const std::string key = numbered_key(i * 4);
        tree.remove(testing::bytes_of(key), key.size());
        expected.erase(key);
      }
      for (uint32_t i = 0; i < 3000; i += 7) put(tree, i * 4 + 1 + round, std::string(200 + 100 * round, 'g'));
    }), 0);
    EXPECT_GT(b.file().cache().retired_pages(), 0u);
    expect_both_see("after b's commit");
  }

  // Changes thrown away leave the kept pages as the disk has them.
  b.file().switch_to_update_mode();
  ASSERT_EQ(b.file().refresh_header(), 0);
  {
    PageTree tree(b.file());
    for (uint32_t i = 2500; i < 2900; ++i) {
      const std::string key = numbered_key(i * 4);
      tree.remove(testing::bytes_of(key), key.size());
    }
    Station::put(tree, numbered_key(3000 * 4), std::string(3000, 'z'));
  }
  discard(b.file());
  b.file().end_operation();
  expect_both_see("after b's discard");
}

// A page split takes the root of the page's in-memory tree as its median,
// and where a record goes in or out follows from the tree's shape too, so a
// page kept after this station's commit must change as the same page
// loaded afresh would: the files come out byte for byte the same. Kept
// pages are decoded after a small commit and images after a large one.
TEST(PageCacheRetired, KeptPagesChangeAsFreshlyLoadedOnesWould) {
  for (const size_t value_size : {90, 3000}) {
    SCOPED_TRACE("values of " + std::to_string(value_size) + " bytes");
    auto scrambled = [](uint32_t i) { return (i * 7919u) % 2000u; };
    auto first_commit = [&](PageTree& tree) {
      for (uint32_t i = 0; i < 2000; i += 2)
        Station::put(tree, numbered_key(scrambled(i)), std::string(value_size, 'a'));
    };
    auto second_commit = [&](PageTree& tree) {
      for (uint32_t i = 1; i < 2000; i += 2)
        Station::put(tree, numbered_key(scrambled(i)), std::string(value_size, 'b'));
    };
    auto third_commit = [&](PageTree& tree) {
      for (uint32_t i = 0; i < 2000; i += 3) {
        const std::string key = numbered_key(scrambled(i));
        tree.remove(testing::bytes_of(key), key.size());
      }
      for (uint32_t i = 0; i < 2000; i += 5) Station::put(tree, numbered_key(2000 + scrambled(i)), "c");
    };
    os::MemoryFileSystem kept_fs, fresh_fs;
    Station kept(kept_fs, "/s.tps");
    ASSERT_EQ(kept.update(first_commit), 0);
    ASSERT_EQ(kept.update(second_commit), 0);
    {
      Station first(fresh_fs, "/s.tps");
      ASSERT_EQ(first.update(first_commit), 0);
    }
    {
      Station fresh(fresh_fs, "/s.tps");
      ASSERT_EQ(fresh.update(second_commit), 0);
    }
    EXPECT_EQ(kept_fs.contents("/s.tps"), fresh_fs.contents("/s.tps"));
    ASSERT_EQ(kept.update(third_commit), 0);
    Station fresh(fresh_fs, "/s.tps");
    ASSERT_EQ(fresh.update(third_commit), 0);
    EXPECT_EQ(kept_fs.contents("/s.tps"), fresh_fs.contents("/s.tps"));
    EXPECT_EQ(kept.read_all(), fresh.read_all());
    EXPECT_TRUE(kept.last_report().consistent()) << testing::problems_of(kept.last_report());
  }
}

// A run of leaves read or written once pushes older leaves out of the kept
// set, but not the index pages every descent passes through.
TEST(PageCacheRetired, IndexPagesOutlastAFloodOfLeaves) {
  PageCache cache;
  auto keep_decoded = [&](int32_t number, uint8_t level) {
    PageNode* page = cache.add(nullptr, number);
    page->level = level;
    page->loaded = true;
    cache.drop_all(true);  // as the refresh after this station's own commit does
  };
  keep_decoded(1, 1);
  keep_decoded(2, 0);
  for (int32_t n = 100; n < 100 + int32_t(PageCache::kRetiredLimit); ++n) keep_decoded(n, 0);
  EXPECT_EQ(cache.retired_pages(), PageCache::kRetiredLimit + 1);
  EXPECT_EQ(cache.find_or_revive(2), nullptr);  // the oldest leaf made room
  PageNode* index = cache.find_or_revive(1);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->level, 1);
  EXPECT_EQ(cache.find(1), index);
}

// A page filed under a number that a kept page holds (a commit placing a
// new page, or moving one, there) replaces it: the kept page no longer
// shows what the disk will hold under that number.
TEST(PageCacheRetired, APageFiledUnderAKeptNumberReplacesIt) {
  PageCache cache;
  for (int32_t n : {7, 8, 9}) cache.add(nullptr, n)->loaded = true;
  cache.drop_all(true);
  ASSERT_EQ(cache.retired_pages(), 3u);
  ASSERT_EQ(cache.find(7), nullptr);  // kept, not cached

  PageNode* placed = cache.add(nullptr, -1);
  cache.rehash(placed, 7);
  PageNode* moved = cache.add(nullptr, -2);
  PageNode* other = cache.add(nullptr, -3);
  cache.renumber({{moved, 8}, {other, 9}});
  EXPECT_EQ(cache.retired_pages(), 0u);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.find_or_revive(7), placed);
  EXPECT_EQ(cache.find_or_revive(8), moved);
  EXPECT_EQ(cache.find(9), other);
}

TEST(PageCacheTrim, EvictsDownTo99ThenOnlyIdlePages) {
  PageCache cache;
  std::vector<PageNode*> pages;
  for (int i = 0; i < 150; ++i) {
    pages.push_back(cache.add(nullptr, i));
    cache.touch(pages.back());
  }
  for (int round = 0; round < 30; ++round) {
    for (int i = 51; i < 150; ++i) cache.touch(pages[size_t(i)]);
  }
  cache.trim();
  EXPECT_EQ(cache.clean().size(), 99u);
  EXPECT_EQ(cache.find(50), nullptr);
  EXPECT_NE(cache.find(51), nullptr);

  PageCache small;
  for (int i = 0; i < 19; ++i) small.add(nullptr, i);
  small.trim();
  EXPECT_EQ(small.clean().size(), 19u);
}

// A log entry whose home was damaged names a place outside the page space
// of the state the log holds: past the end of the file, among the lock
// bytes, or at the top of the 32-bit range. Such a log is no whole commit:
// the replay must not write there, and the old state stays.
TEST(DamagedLog, EntryWithAHomeOutsideThePageSpaceIsNotReplayed) {
  os::MemoryFileSystem fs;
  const std::string path = "/logged.tps";
  Records old_state;
  std::vector<uint8_t> logged;
  {
    Station writer(fs, path);
    ASSERT_EQ(writer.update([](PageTree& tree) {
      for (uint32_t i = 0; i < 120; ++i)
        Station::put(tree, numbered_key(i * 4), std::string(40, 'i'));
    }),
              0);
    old_state = writer.read_all();
    writer.file().switch_to_update_mode();
    ASSERT_EQ(writer.file().refresh_header(), 0);
    {
      PageTree tree(writer.file());
      for (uint32_t i = 40; i < 90; ++i) tree.remove(testing::bytes_of(numbered_key(i * 4)), 5);
      for (uint32_t i = 0; i < 60; ++i)
        Station::put(tree, numbered_key(i * 4 + 1), std::string(60, 's'));
    }
    ASSERT_EQ(commit_phase1(writer.file()), 0);  // the machine stops here
    logged = fs.contents(path);
  }
  FileHeader on_disk;
  std::memcpy(on_disk.bytes(), logged.data(), 512);
  ASSERT_TRUE(on_disk.log_pending());
  const uint32_t first_entry = on_disk.log_start();
  ASSERT_NE(load_u32le(logged.data() + first_entry), 0u);
  for (uint32_t home : {0x00400200u, 0x80000200u, 0xFFFFFF00u}) {
    SCOPED_TRACE(home);
    std::vector<uint8_t> damaged = logged;
    store_u32le(damaged.data() + first_entry, home);
    fs.set_contents(path, damaged);
    Station updater(fs, path);
    ASSERT_EQ(updater.open_error(), 0);
    EXPECT_EQ(updater.update([](PageTree&) {}), 0);
    EXPECT_EQ(fs.contents(path).size(), damaged.size());
    EXPECT_EQ(updater.read_all(), old_state);
  }
}

void set_disk_change_counter(os::MemoryFileSystem& fs, const std::string& path, uint32_t counter) {
  std::vector<uint8_t> bytes = fs.contents(path);
  store_u32le(bytes.data() + 24, counter);
  fs.set_contents(path, bytes);
}

// The change counter rises by two with every commit. Where it wraps, a
// commit that reports success must not leave the file looking never
// committed, nor may another station miss the commits from there on.
TEST(ChangeCounter, WrappingLeavesTheFileReadableAndOtherStationsInformed) {
  for (uint32_t start : {0xFFFFFFFDu, 0xFFFFFFFEu}) {
    SCOPED_TRACE(start);
    os::MemoryFileSystem fs;
    const std::string path = "/wrap.tps";
    {
      Station writer(fs, path);
      ASSERT_EQ(writer.update([](PageTree& tree) {
        Station::put(tree, "a", "1");
        Station::put(tree, "b", "kept");
      }),
                0);
    }
    set_disk_change_counter(fs, path, start);
    Station reader(fs, path, false);
    ASSERT_EQ(reader.open_error(), 0);
    EXPECT_EQ(reader.read_all(), (Records{{"a", "1"}, {"b", "kept"}}));
    for (const char* value : {"2", "3", "4"}) {
      SCOPED_TRACE(value);
      Station writer(fs, path);  // each commit another station's
      ASSERT_EQ(writer.update([&](PageTree& tree) {
        tree.remove(testing::bytes_of("a"), 1);
        Station::put(tree, "a", value);
      }),
                0);
      Station fresh(fs, path, false);
      ASSERT_EQ(fresh.open_error(), 0);
      EXPECT_EQ(fresh.read_all(), (Records{{"a", value}, {"b", "kept"}}));
      EXPECT_TRUE(fresh.last_report().consistent()) << testing::problems_of(fresh.last_report());
      EXPECT_EQ(reader.read_all(), (Records{{"a", value}, {"b", "kept"}}));
    }
  }
}

}  // namespace
}  // namespace tps
