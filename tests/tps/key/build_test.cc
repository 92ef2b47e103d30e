/*
 * Tests build_key and build_keys, which fill a key's entries from a table's data records, using a
 * KeyTable fixture. Each KeyBuildJob points at the data tree, fields, key descriptor, key tree,
 * file, counters and sort files, and the fixture's job helper fills all of these. Results are
 * checked through the key's entries in key order, its stored count, and its mark. The tests show
 * that the mark is the first record not yet in the key and 0 once the key is complete. The last
 * two tests cover a sort large enough to use files under /sort, and checkpoints whose commit
 * fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/os/fault_file_system.h"
#include "tests/tps/key/key_table.h"
#include "tps/commit/commit.h"
#include "tps/errors/errors.h"
#include "tps/key/key_build.h"
#include "tps/table/table_records.h"

namespace tps {
namespace {

using key_testing::KeyTable;
using key_testing::kRecordLength;
using key_testing::make_key;
using key_testing::record_of;
using key_testing::Row;
using key_testing::table_declaration;

class KeyBuildTest : public ::testing::Test {
 protected:
  // The data and key trees are the same tree of the table. record_buffer is the fixture's buffer_,
  // so a test can check the last record the build read.
  KeyBuildJob job(KeyTable& table, size_t key) {
    KeyBuildJob job;
    job.data_tree = &table.tree();
    job.table_number = KeyTable::kTableNumber;
    job.fields = &table.declaration().fields;
    job.record_buffer = buffer_.data();
    job.record_length = kRecordLength;
    job.key = &table.descriptors()[key];
    job.key_tree = &table.tree();
    job.key_file = &table.file();
    job.counters = &table.counters();
    job.sort_files = &table.files();
    job.sort_directory = "/sort";
    return job;
  }

  // One record long; the build leaves each record it reads here.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kRecordLength);
};

TEST_F(KeyBuildTest, BuildClearsTheMarkOfThatKeyOnly) {
  // Key 0 is unique on field 0 ascending; key 1 is DUP on field 1 descending. Field 0 is 200 - n,
  // so key 0 lists records 110 down to 101.
  KeyTable table(table_declaration({make_key(0, {{0, false}}), make_key(key_attr::kDup, {{1, true}})}));
  for (uint32_t n = 101; n <= 110; ++n) ASSERT_EQ(table.add(n, {int32_t(200 - n), int32_t(n % 3), ""}, true), 0);
  ASSERT_EQ(build_key(job(table, 0)), 0);
  EXPECT_EQ(table.counters().mark(0), 0u);
  // Key 1 was not built: its mark is still 101, the first record added.
  EXPECT_EQ(table.counters().mark(1), 101u);
  EXPECT_EQ(table.counters().count(0), 10u);
  std::vector<uint32_t> expected;
  for (uint32_t n = 110; n >= 101; --n) expected.push_back(n);
  EXPECT_EQ(table.record_numbers(0), expected);
  // The buffer holds the last record read.
  EXPECT_EQ(buffer_, record_of({90, 2, ""}));
  // A complete key is left alone.
  ASSERT_EQ(build_key(job(table, 0)), 0);
  // Building an already complete key adds nothing, so the count stays 10.
  EXPECT_EQ(table.counters().count(0), 10u);
}

// Records 5 to 9 hold "b", "a", "b", blank, "a" in a unique OPT key. Reading in record order,
// record 7 is the first whose value is already present (from 5). The build stops there with
// entries 6 ("a") and 5 ("b"), a count of 2 and a mark of 7. Record 8 is never reached.
TEST_F(KeyBuildTest, DuplicatesKeepTheLowestRecordAndMarkTheFirstRejected) {
  KeyTable table(table_declaration({make_key(key_attr::kOpt, {{2, false}})}));
  ASSERT_EQ(table.add(5, {0, 0, "b"}, true), 0);
  ASSERT_EQ(table.add(6, {0, 0, "a"}, true), 0);
  ASSERT_EQ(table.add(7, {0, 0, "b"}, true), 0);
  ASSERT_EQ(table.add(8, {0, 0, ""}, true), 0);
  ASSERT_EQ(table.add(9, {0, 0, "a"}, true), 0);
  EXPECT_EQ(build_key(job(table, 0)), error::kCreatesDuplicateKey);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{6, 5}));
  EXPECT_EQ(table.counters().count(0), 2u);
  EXPECT_EQ(table.counters().mark(0), 7u);

  // A full build starts from an empty key and finds the same duplicates.
  KeyBuildJob full = job(table, 0);
  full.full_build = true;
  EXPECT_EQ(build_key(full), error::kCreatesDuplicateKey);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{6, 5}));
  EXPECT_EQ(table.counters().count(0), 2u);
  EXPECT_EQ(table.counters().mark(0), 7u);
}

TEST_F(KeyBuildTest, FullBuildOfAnIndexRebuildsFromTheFirstRecord) {
  // The NOCASE key folds "Bb" and "aA" to two values; DUP orders equal values by record number,
  // giving 2, 4, 1, 3.
  KeyTable table(table_declaration({make_key(key_attr::kIndex | key_attr::kDup | key_attr::kNoCase, {{2, false}})}));
  for (uint32_t n = 1; n <= 4; ++n) ASSERT_EQ(table.add(n, {0, 0, n % 2 ? "Bb" : "aA"}), 0);
  ASSERT_EQ(build_key(job(table, 0)), 0);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{2, 4, 1, 3}));
  std::vector<KeyRecord> built = table.entries(0);
  KeyBuildJob full = job(table, 0);
  full.full_build = true;
  ASSERT_EQ(build_key(full), 0);
  std::vector<KeyRecord> rebuilt = table.entries(0);
  ASSERT_EQ(rebuilt.size(), built.size());
  // The full build must give entries byte for byte equal to the first build's.
  for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(rebuilt[i].bytes, built[i].bytes);
  EXPECT_EQ(table.counters().count(0), 4u);
}

TEST_F(KeyBuildTest, ProgressReportsAndCancel) {
  KeyTable table(table_declaration({make_key(0, {{0, false}})}));
  for (uint32_t n = 1; n <= 100; ++n) ASSERT_EQ(table.add(n, {int32_t(n), 0, ""}, true), 0);
  std::vector<int> reports;
  KeyBuildJob reported = job(table, 0);
  reported.table_records = 100;
  // table_records and progress.events are set, and progress.report is called with a percentage.
  reported.progress.events = 4;
  reported.progress.report = [&](int percent) {
    reports.push_back(percent);
    return true;
  };
  reported.full_build = true;
  ASSERT_EQ(build_key(reported), 0);
  // At least four reports, in rising order, ending at 100.
  ASSERT_GE(reports.size(), 4u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), 100);

  // The copy keeps every other setting, full_build included; its callback returns false at the
  // first report of 50 or more, which cancels the build.
  KeyBuildJob cancelled = reported;
  cancelled.progress.report = [](int percent) { return percent < 50; };
  EXPECT_EQ(build_key(cancelled), error::kBuildCancelled);
  // The cancelled full build leaves the mark at 1, the first record, and the stored count still
  // equals the entries that remain.
  EXPECT_EQ(table.counters().mark(0), 1u);
  EXPECT_EQ(table.counters().count(0), table.entries(0).size());
}

// Building several keys on one reading of the records ends where building
// them one after the other does: the same result, entries, counts, marks,
// record buffer and file. Keys start at different marks, a complete key is
// left alone, and a key without DUP meeting duplicates stops the build.
TEST_F(KeyBuildTest, OnePassBuildEndsWhereKeyByKeyBuildsEnd) {
  // Fields are n * 13 % 41, n % 5 and a name. Key 0 is unique and meets no duplicate, because 13
  // and 41 share no factor and so n = 1 to 40 give distinct values. Key 3 is unique on n % 5 and
  // fails at record 6, which repeats record 1's value. Key 4 follows the failing key.
  const TableDeclaration declaration = table_declaration(
      {make_key(0, {{0, false}}), make_key(key_attr::kDup | key_attr::kOpt, {{2, false}}),
       make_key(key_attr::kDup, {{1, false}, {0, true}}), make_key(0, {{1, false}}),
       make_key(key_attr::kDup, {{1, false}})});
  // A snapshot of everything the two ways of building must agree on.
  struct Built {
    int result;
    std::vector<std::vector<uint32_t>> entries;
    std::vector<uint32_t> counts, marks;
    std::vector<uint8_t> buffer, file;
  };
  auto build = [&](bool one_pass, bool full_build) {
    KeyTable table(declaration);
    auto append = [&](uint32_t from, uint32_t to) {
      for (uint32_t n = from; n <= to; ++n) {
        // Every fourth record has a blank name; the others get one letter, 'a' + n * 7 % 26.
        const std::string name = n % 4 ? std::string(1, char('a' + n * 7 % 26)) : "";
        EXPECT_EQ(table.add(n, {int32_t(n * 13 % 41), int32_t(n % 5), name}, true), 0);
      }
    };
    append(1, 30);
    EXPECT_EQ(build_key(job(table, 1)), 0);
    append(31, 40);
    EXPECT_EQ(build_key(job(table, 0)), 0);  // key 0 complete, key 1 from 31, the rest from 1
    std::vector<KeyBuildJob> jobs;
    for (size_t key = 0; key < declaration.keys.size(); ++key) {
      jobs.push_back(job(table, key));
      jobs.back().full_build = full_build;
    }
    Built built;
    if (one_pass) {
      built.result = build_keys(jobs);
    } else {
      built.result = 0;
      for (const KeyBuildJob& key_job : jobs) {
        // Key by key stops at the first failing key, so key 4 keeps its mark of 1; one pass must
        // end the same way.
        if ((built.result = build_key(key_job)) != 0) break;
      }
    }
    for (size_t key = 0; key < declaration.keys.size(); ++key) {
      built.entries.push_back(table.record_numbers(key));
      built.counts.push_back(table.counters().count(uint8_t(key)));
      built.marks.push_back(table.counters().mark(uint8_t(key)));
    }
    built.buffer = buffer_;
    // Commits before the file bytes are compared, so both ways are compared as they end up in the
    // file.
    EXPECT_EQ(commit(table.file()), 0);
    built.file = table.files().contents("/t.tps");
    return built;
  };
  for (bool full_build : {false, true}) {
    const Built by_key = build(false, full_build);
    const Built one_pass = build(true, full_build);
    EXPECT_EQ(by_key.result, error::kCreatesDuplicateKey);
    EXPECT_EQ(by_key.marks[4], 1u) << "the key after the failing one is left alone";
    EXPECT_EQ(one_pass.result, by_key.result);
    EXPECT_EQ(one_pass.entries, by_key.entries);
    EXPECT_EQ(one_pass.counts, by_key.counts);
    EXPECT_EQ(one_pass.marks, by_key.marks);
    EXPECT_EQ(one_pass.buffer, by_key.buffer);
    EXPECT_EQ(one_pass.file, by_key.file) << "full build " << full_build;
  }
}

// A large build spills its sort to temporary runs, takes checkpoints, and
// ends with exactly the entries that maintenance on every write gives.
TEST_F(KeyBuildTest, MillionRecordBuildMatchesIncrementalMaintenance) {
  constexpr uint32_t kRecords = 1'000'000;
  // Key 0 is kept on every write, key 1 (same components) only by BUILD.
  std::vector<KeyComponent> components = {{2, true}, {0, false}};
  KeyTable table(table_declaration({make_key(key_attr::kDup | key_attr::kNoCase | key_attr::kOpt, components),
                                    make_key(key_attr::kIndex | key_attr::kDup | key_attr::kNoCase | key_attr::kOpt,
                                             components)}));
  uint32_t seed = 12345;
  for (uint32_t n = 1; n <= kRecords; ++n) {
    // A linear congruential step in uint32_t, wrapping modulo 2^32. Names are 1 to 5 copies of one
    // letter, and field 0 is (seed >> 12) - 300000, from -300000 to 748575.
    seed = seed * 1103515245 + 12345;
    std::string name(1 + seed % 5, char('A' + (seed >> 8) % 26));
    if (seed % 17 == 0) name.clear();  // blank for OPT
    ASSERT_EQ(table.add(n, {int32_t(seed >> 12) - 300000, 0, name}), 0);
  }
  KeyBuildJob built = job(table, 1);
  built.table_records = kRecords;
  ASSERT_EQ(build_key(built), 0);
  EXPECT_EQ(table.counters().mark(1), 0u);
  EXPECT_GT(table.counters().mark_writes(1), 2);  // checkpoints besides the final one

  std::vector<KeyRecord> maintained = table.entries(0);
  std::vector<KeyRecord> rebuilt = table.entries(1);
  // Key 1 has the same components as key 0, so both keys must list the same records in the same
  // order.
  ASSERT_EQ(maintained.size(), rebuilt.size());
  EXPECT_EQ(table.counters().count(1), rebuilt.size());
  for (size_t i = 0; i < maintained.size(); ++i) {
    maintained[i].bytes[4] = 1;  // the key number is the only difference
    ASSERT_EQ(maintained[i].bytes, rebuilt[i].bytes) << "entry " << i;
  }
  // The build must leave no sort files behind.
  EXPECT_TRUE(table.files().list_directory("/sort").empty());
}

// A checkpoint whose commit fails takes the file back to the checkpoint
// before it. The build then stops there: the entries, the count and the
// mark on disk still agree, so a later build from the mark ends with the
// count of the entries it leaves.
TEST(KeyBuildCheckpoint, FailedCommitLeavesCountAndEntriesInAgreement) {
  constexpr uint32_t kRecords = 1300;
  constexpr uint32_t kLength = 4 + 7000;  // a long key: a checkpoint every few hundred entries
  constexpr uint32_t kAppended = 100;     // records 1..100 have entries, the rest came by APPEND
  // A LONG at offset 0 and a 7000-byte STRING; the single unique key is on the STRING.
  TableDeclaration declaration;
  declaration.record_length = kLength;
  declaration.fields = {single_field(field_type::kLong, "A", 0, 4),
                        single_field(field_type::kString, "S", 4, kLength - 4)};
  declaration.keys = {make_key(0, {{1, false}})};
  std::vector<KeyDescriptor> keys;
  ASSERT_TRUE(build_key_descriptors(declaration, keys).ok());
  // Counts the entries of key 0 by walking it from first_entry through next_entry.
  auto entries = [&](PageTree& tree) {
    KeyStore store{tree, KeyTable::kTableNumber, keys[0]};
    uint32_t n = 0;
    for (auto e = first_entry(store); e; e = next_entry(store, e->data(), e->key_length)) ++n;
    return n;
  };

  // The first checkpoint failing takes the build's removals back too.
  const std::pair<bool, uint64_t> cases[] = {{false, 5}, {true, 1}};  // full build?, failing write
  for (const auto& [full_build, failing] : cases) {
    SCOPED_TRACE((full_build ? "FULLBUILD, " : "from the mark, ") + std::string("write ") +
                 std::to_string(failing) + " fails");
    // The sort files live on their own memory file system, outside the fault wrapper, so the armed
    // failure can hit only the table file.
    os::MemoryFileSystem memory, sort_files;
    ASSERT_EQ(sort_files.make_directory("/sort"), 0);
    os::FaultFileSystem faulty(memory);
    FileObject file(faulty, "/t.tps");
    OpenOptions options;
    options.write = options.create = true;
    options.share = os::Share::deny_all;
    ASSERT_EQ(file.open(options), 0);
    file.switch_to_update_mode();
    PageTree tree(file);
    {
      TableRecords counters(file, KeyTable::kTableNumber, declaration, false);
      // The stored count of 100 and mark of 101 say that records 1 to 100 are in the key; the loop
      // below gives entries only to those records.
      counters.set_count(0, kAppended);
      counters.set_mark(0, kAppended + 1, false);
      std::vector<uint8_t> record(kLength);
      std::mt19937 random(7);  // no two records alike: the key is unique
      for (uint32_t r = 1; r <= kRecords; ++r) {
        for (uint8_t& byte : record) byte = uint8_t('A' + random() % 26);
        // A data record is its data_record_key followed by the record bytes, inserted with
        // kDataKeyLength as its key length.
        Bytes stored = data_record_key(KeyTable::kTableNumber, r);
        stored.insert(stored.end(), record.begin(), record.end());
        tree.insert(stored.data(), uint16_t(stored.size()), uint16_t(kDataKeyLength));
        if (r > kAppended) continue;
        KeyRecord entry =
            make_key_record(KeyTable::kTableNumber, keys[0], KeyCollation{}, record.data(), r);
        tree.insert(entry.data(), uint16_t(entry.length()), uint16_t(entry.key_length));
      }
    }
    ASSERT_EQ(file.end_operation(), 0);

    std::vector<uint8_t> buffer(kLength);
    // Resets the fault counters and, when fail_at is nonzero, arms one failure at that write
    // number. The fault is cleared before end_operation, so only the build meets it.
    auto build = [&](bool full, uint64_t fail_at) {
      file.switch_to_update_mode();
      TableRecords counters(file, KeyTable::kTableNumber, declaration, false);
      KeyBuildJob job;
      job.data_tree = &tree;
      job.table_number = KeyTable::kTableNumber;
      job.fields = &declaration.fields;
      job.record_buffer = buffer.data();
      job.record_length = kLength;
      job.table_records = kRecords;
      job.key = &keys[0];
      job.key_tree = &tree;
      job.key_file = &file;
      job.counters = &counters;
      job.full_build = full;
      job.sort_files = &sort_files;
      job.sort_directory = "/sort";
      faulty.reset_counters();
      if (fail_at) faulty.fail_once(os::FaultFileSystem::Op::write, fail_at);
      const int result = build_key(job);
      faulty.clear_faults();
      EXPECT_EQ(file.end_operation(), 0);
      return result;
    };
    // Reads the count of key 0 as the table's records hold it.
    auto stored_count = [&] {
      file.switch_to_update_mode();
      const uint32_t count =
          TableRecords(file, KeyTable::kTableNumber, declaration, false).count(0);
      EXPECT_EQ(file.end_operation(), 0);
      return count;
    };

    EXPECT_NE(build(full_build, failing), 0);
    // After the failed build the stored count must equal the entries actually present; a build
    // from the mark must then finish all 1300.
    EXPECT_EQ(stored_count(), entries(tree));
    ASSERT_EQ(build(false, 0), 0);
    EXPECT_EQ(entries(tree), kRecords);
    EXPECT_EQ(stored_count(), kRecords);
  }
}

}  // namespace
}  // namespace tps
