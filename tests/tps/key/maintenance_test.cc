/*
 * Tests how each key's entries and counters follow ADD, PUT and delete of records, using a
 * KeyTable built from a table declaration. Each test adds records by record number and field
 * values, then checks three things: each key's entries in store order, the counters' counts and
 * marks, and lookups or scan starts taken straight on a key's store. Refused changes must leave
 * every key's entry bytes as they were before, with counts unchanged.
 */
#include <gtest/gtest.h>

#include "tests/tps/key/key_table.h"
#include "tps/errors/errors.h"

namespace tps {
namespace {

using key_testing::KeyTable;
using key_testing::make_key;
using key_testing::record_of;
using key_testing::Row;
using key_testing::table_declaration;

// Key 0: a, unique. Key 1: b, DUP. Key 2: c, unique, OPT, NOCASE.
TableDeclaration three_keys() {
  return table_declaration({make_key(key_attr::kPrimary, {{0, false}}), make_key(key_attr::kDup, {{1, false}}),
                            make_key(key_attr::kOpt | key_attr::kNoCase, {{2, false}})});
}

class KeyMaintenanceTest : public ::testing::Test {
 protected:
  // A fresh table is built for each test, so record numbers, entries and counters start empty.
  KeyTable table{three_keys()};
};

TEST_F(KeyMaintenanceTest, DuplicatesOfADupKeyComeInRecordOrderAndGetFindsTheLowest) {
  ASSERT_EQ(table.add(9, {1, 7, "x"}), 0);
  ASSERT_EQ(table.add(3, {2, 7, "y"}), 0);
  ASSERT_EQ(table.add(5, {3, 7, "z"}), 0);
  ASSERT_EQ(table.add(4, {4, 8, "w"}), 0);
  // Equal values of b sort by record number: 7 gives records 3, 5 and 9, and record 4 (b = 8)
  // comes after them, so the order is not the order of the adds.
  EXPECT_EQ(table.record_numbers(1), (std::vector<uint32_t>{3, 5, 9, 4}));
  EXPECT_EQ(table.counters().count(1), 4u);

  // Key 1 is built from field 1 only, so the probe's other fields are placeholders.
  std::vector<uint8_t> probe = record_of({0, 7, ""});
  std::optional<KeyRecord> found = lookup_by_value(table.store(1), KeyCollation{}, probe.data());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->record_number(), 3u);
  // A backward scan from the value starts at its highest record number.
  KeyRecord backward = scan_probe(table.store(1), KeyCollation{}, probe.data(), false);
  EXPECT_EQ(scan_start(table.store(1), backward, false)->record_number(), 9u);
  std::vector<uint8_t> missing = record_of({0, 6, ""});
  EXPECT_FALSE(lookup_by_value(table.store(1), KeyCollation{}, missing.data()));
}

TEST_F(KeyMaintenanceTest, ScanFromAValueOfAUniqueKey) {
  // Records 11 to 15 get a = 10, 20, 30, 40, 50, so record n + 10 holds a = 10n.
  for (uint32_t n = 1; n <= 5; ++n) ASSERT_EQ(table.add(n + 10, {int32_t(n * 10), 0, ""}), 0);
  auto start = [&](int32_t a, bool forward) {
    std::vector<uint8_t> record = record_of({a, 0, ""});
    KeyRecord probe = scan_probe(table.store(0), KeyCollation{}, record.data(), forward);
    std::optional<KeyRecord> entry = scan_start(table.store(0), probe, forward);
    return entry ? entry->record_number() : 0u;
  };
  EXPECT_EQ(start(30, true), 13u);   // the value itself
  EXPECT_EQ(start(35, true), 14u);   // the next greater value
  EXPECT_EQ(start(60, true), 0u);    // beyond every entry
  // Backward, 35 starts at the next lower value 30 (record 13), and 5 lies below every entry.
  EXPECT_EQ(start(30, false), 13u);
  EXPECT_EQ(start(35, false), 13u);
  EXPECT_EQ(start(5, false), 0u);
  EXPECT_EQ(first_entry(table.store(0))->record_number(), 11u);
  EXPECT_EQ(last_entry(table.store(0))->record_number(), 15u);
  // The neighbouring keys' entries are not this key's.
  EXPECT_FALSE(first_entry(table.store(2)));
}

TEST_F(KeyMaintenanceTest, OptEntryAppearsWhenAPutFillsTheComponent) {
  // Field c is blank, so the OPT key 2 gets no entry for record 2.
  ASSERT_EQ(table.add(2, {1, 1, ""}), 0);
  EXPECT_TRUE(table.entries(2).empty());
  EXPECT_EQ(table.counters().count(2), 0u);
  ASSERT_EQ(table.put(2, {1, 1, "Ana"}), 0);
  EXPECT_EQ(table.record_numbers(2), (std::vector<uint32_t>{2}));
  EXPECT_EQ(table.counters().count(2), 1u);
  // Blank again: the entry goes.
  ASSERT_EQ(table.put(2, {1, 1, "  "}), 0);
  EXPECT_TRUE(table.entries(2).empty());
  EXPECT_EQ(table.counters().count(2), 0u);
}

TEST_F(KeyMaintenanceTest, PutOfNonKeyFieldsLeavesEveryKeyRecordAlone) {
  // The fourth field is in no key.
  ASSERT_EQ(table.add(2, {1, 1, "Ana", "old"}), 0);
  std::vector<std::vector<KeyRecord>> before = {table.entries(0), table.entries(1), table.entries(2)};
  int writes_before = table.counters().mark_writes(0);
  ASSERT_EQ(table.put(2, {1, 1, "Ana", "new"}), 0);
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(table.entries(k).size(), before[k].size());
    EXPECT_EQ(table.entries(k)[0].bytes, before[k][0].bytes);
  }
  EXPECT_EQ(table.counters().count(0), 1u);
  // An unchanged mark-write count shows the PUT also left key 0's counters unwritten.
  EXPECT_EQ(table.counters().mark_writes(0), writes_before);
}

TEST_F(KeyMaintenanceTest, NoCaseCollisionIsADuplicate) {
  ASSERT_EQ(table.add(2, {1, 1, "AB"}), 0);
  // "AB" and "ab" compare equal under NOCASE, so the ADD is refused, and keys 0 and 1 keep no
  // entry or count for record 3.
  EXPECT_EQ(table.add(3, {2, 1, "ab"}), error::kCreatesDuplicateKey);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{2}));
  EXPECT_EQ(table.record_numbers(1), (std::vector<uint32_t>{2}));
  EXPECT_EQ(table.counters().count(0), 1u);
  EXPECT_EQ(table.counters().count(1), 1u);
}

TEST_F(KeyMaintenanceTest, DuplicateInTheThirdKeyPutsBackTheFirstTwo) {
  ASSERT_EQ(table.add(2, {1, 1, "x"}), 0);
  ASSERT_EQ(table.add(3, {2, 2, "y"}), 0);
  std::vector<std::vector<KeyRecord>> before = {table.entries(0), table.entries(1), table.entries(2)};
  // Record 3's new values 20 and 20 are free in keys 0 and 1, but "x" clashes with record 2 in key
  // 2. All three keys must come back to their earlier entries, and each count stays 2.
  EXPECT_EQ(table.put(3, {20, 20, "x"}), error::kCreatesDuplicateKey);
  for (size_t k = 0; k < 3; ++k) {
    std::vector<KeyRecord> after = table.entries(k);
    ASSERT_EQ(after.size(), before[k].size()) << "key " << k;
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[k][i].bytes) << "key " << k;
    EXPECT_EQ(table.counters().count(uint8_t(k)), 2u) << "key " << k;
  }
}

// A key out of date since an APPEND: record 2 has no entries, and the
// value it leaves in key 0 is another record's. The refused PUT takes out
// the entry it put in, and leaves the other record's alone.
TEST(KeyMaintenance, RefusedPutTakesBackExactlyWhatItChanged) {
  KeyTable table(table_declaration({make_key(0, {{0, false}}), make_key(0, {{1, false}})}));
  ASSERT_EQ(table.add(1, {1, 10}), 0);
  ASSERT_EQ(table.add(2, {1, 20}, true), 0);
  ASSERT_EQ(table.add(3, {3, 30}), 0);
  const std::vector<KeyRecord> before = table.entries(0);
  // The value a = 2 is free in key 0, so its entry goes in, but b = 30 clashes with record 3 in
  // key 1. The refused PUT removes that new entry and leaves record 1's entry for a = 1 in place.
  EXPECT_EQ(table.put(2, {2, 30}), error::kCreatesDuplicateKey);
  const std::vector<KeyRecord> after = table.entries(0);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(table.counters().count(0), 2u);
}

TEST_F(KeyMaintenanceTest, DeleteRemovesOnlyTheRecordsOwnEntries) {
  ASSERT_EQ(table.add(2, {1, 5, "x"}), 0);
  ASSERT_EQ(table.add(3, {2, 5, "y"}), 0);
  ASSERT_EQ(table.remove(2), 0);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{3}));
  EXPECT_EQ(table.record_numbers(1), (std::vector<uint32_t>{3}));
  EXPECT_EQ(table.record_numbers(2), (std::vector<uint32_t>{3}));
  EXPECT_EQ(table.counters().count(1), 1u);
  // An old value whose entry belongs to another record is not touched.
  std::vector<uint8_t> foreign = record_of({2, 0, ""});
  // Value 2's entry in key 0 is record 3's, not record 7's, so removing record 7's old values
  // finds nothing of its own and returns 0.
  EXPECT_EQ(maintain_keys(table.keys(), nullptr, foreign.data(), 7, false), 0);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{3}));
}

TEST(KeyMaintenance, AppendAndIndexOnlyLowerTheMark) {
  KeyTable table(table_declaration({make_key(0, {{0, false}}), make_key(key_attr::kIndex | key_attr::kDup, {{1, false}})}));
  // Records 101 to 110 are added with true, which gives no entries and lowers each mark to 101,
  // the lowest of them.
  for (uint32_t n = 101; n <= 110; ++n) ASSERT_EQ(table.add(n, {int32_t(n), 1, ""}, true), 0);
  EXPECT_EQ(table.counters().mark(0), 101u);
  EXPECT_EQ(table.counters().mark(1), 101u);
  EXPECT_TRUE(table.entries(0).empty());
  // An ADD keeps the KEY but only marks the INDEX; a lower number lowers it.
  ASSERT_EQ(table.add(50, {50, 1, ""}), 0);
  EXPECT_EQ(table.record_numbers(0), (std::vector<uint32_t>{50}));
  EXPECT_EQ(table.counters().mark(0), 101u);
  // The INDEX key's mark drops from 101 to 50, while key 0 takes the entry and keeps its mark of
  // 101.
  EXPECT_EQ(table.counters().mark(1), 50u);
  EXPECT_TRUE(table.entries(1).empty());
}

}  // namespace
}  // namespace tps
