/*
 * Tests the engine's navigation over a five-pupil table built in SetUp. It covers the SET modes
 * that choose where a scan starts, NEXT and PREVIOUS, SKIP, EOF and BOF, position strings with
 * RESET and REGET, GET by key value or record number, and DUPLICATE checks. SetUp stores each
 * record number in records_, so cases can name a record by its index. scan gathers the pupil
 * numbers of successive reads and records 0 at the first end of file. A separate test damages one
 * record's BLOB directly in the page tree through a Station and checks that NEXT reports it and
 * carries on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tps/ops/ops_table.h"
#include "tests/tps/station.h"
#include "tps/table/record_keys.h"

namespace tps {
namespace {

using ops_testing::kByClass;
using ops_testing::kByName;
using ops_testing::kByNumber;
using ops_testing::Pupils;

// Five pupils added in this order (record numbers ascending):
//   number 10 "Ana" class 1, 20 "Bruno" 2, 30 "ana" 1, 40 "Carla" 2, 50 "Diego" 1.
// By name (without case): Ana, ana, Bruno, Carla, Diego. By class: 10 30 50 | 20 40.
class OpsNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    pupils_.create_and_open();
    const struct {
      int32_t number;
      const char* name;
      int16_t klass;
    } rows[] = {{10, "Ana", 1}, {20, "Bruno", 2}, {30, "ana", 1}, {40, "Carla", 2}, {50, "Diego", 1}};
    for (const auto& row : rows) {
      ASSERT_EQ(pupils_.add(row.number, row.name, row.klass), 0);
      // After ADD, pointer() is the new record's number, so records_[i] belongs to rows[i].
      records_.push_back(pupils_.pointer());
    }
  }

  // The pupil numbers the next reads return; 0 stands for end of file (33).
  std::vector<int> scan(int operation, size_t reads) {
    std::vector<int> seen;
    for (size_t i = 0; i < reads; ++i) {
      // Any error other than end of file fails the expectation below, yet the buffer's number is
      // still recorded and the scan goes on.
      const int error = pupils_.run(operation);
      if (error == error::kRecordNotAvailable) {
        seen.push_back(0);
        break;
      }
      EXPECT_EQ(error, 0);
      seen.push_back(pupils_.number());
    }
    return seen;
  }

  testing_support::TempDir dir_;
  Pupils pupils_{dir_.file("pupils.tps")};
  std::vector<uint32_t> records_;
};

TEST_F(OpsNavigation, EverySetModeStartsWhereItsTableSays) {
  constexpr int kBeyond = -2;  // a record number beyond the last one
  constexpr int kNone = -1;
  struct Case {
    const char* name;
    int operation;
    int key;
    int32_t number;  // buffer values the probe is built from
    const char* pupil;
    int16_t klass;
    int record;      // index into records_, kNone, or kBeyond
    bool forward;
    std::vector<int> expected;
  };
  // Traces against the layout above. SETkeykey on 35 starts at the next entry, 40. "ANA" matches
  // Ana and ana without case; going backward it starts at the higher record, 30, then 10, then the
  // start of the key. Class 2 going backward gives 40 and 20, then the last class-1 entry, 50.
  // SETkeykeyptr with class 1 and record index 3 (pupil 40, class 2) starts at the class-1 entry
  // after that record, which is 50.
  const Case cases[] = {
      {"SETfile forward", op::kSetFile, -1, 0, "", 0, kNone, true, {10, 20, 30}},
      {"SETfile backward", op::kSetFile, -1, 0, "", 0, kNone, false, {50, 40, 30}},
      {"SETfileptr on a record", op::kSetFilePtr, -1, 0, "", 0, 1, true, {20, 30, 40}},
      {"SETfileptr past the end gives the last record", op::kSetFilePtr, -1, 0, "", 0, kBeyond, true, {50, 0}},
      {"SETkey forward", op::kSetKey, kByName, 0, "", 0, kNone, true, {10, 30, 20}},
      {"SETkey backward", op::kSetKey, kByName, 0, "", 0, kNone, false, {50, 40, 20}},
      {"SETkeykey unique, value present", op::kSetKeyKey, kByNumber, 30, "", 0, kNone, true, {30, 40, 50}},
      {"SETkeykey unique, value absent", op::kSetKeyKey, kByNumber, 35, "", 0, kNone, true, {40, 50, 0}},
      {"SETkeykey unique, above every value", op::kSetKeyKey, kByNumber, 99, "", 0, kNone, true, {0}},
      {"SETkeykey unique, backward", op::kSetKeyKey, kByNumber, 30, "", 0, kNone, false, {30, 20, 10}},
      {"SETkeykey DUP, forward: lowest record first", op::kSetKeyKey, kByName, 0, "ANA", 0, kNone, true,
       {10, 30, 20}},
      {"SETkeykey DUP, backward: highest record first", op::kSetKeyKey, kByName, 0, "ANA", 0, kNone, false,
       {30, 10, 0}},
      {"SETkeykey DUP, backward over a class", op::kSetKeyKey, kByClass, 0, "", 2, kNone, false, {40, 20, 50}},
      {"SETfilekey: the entry, then record order", op::kSetFileKey, kByClass, 0, "", 2, kNone, true,
       {20, 30, 40}},
      {"SETkeyptr: the record, then key order", op::kSetKeyPtr, kByName, 0, "", 0, 3, true, {40, 50, 0}},
      {"SETkeyptr without a record is SETkey", op::kSetKeyPtr, kByName, 0, "", 0, kNone, true, {10, 30}},
      {"SETkeykeyptr on the entry", op::kSetKeyKeyPtr, kByClass, 0, "", 1, 2, true, {30, 50, 20}},
      {"SETkeykeyptr between entries", op::kSetKeyKeyPtr, kByClass, 0, "", 1, 3, true, {50, 20, 40}},
  };
  for (const Case& c : cases) {
    // Fills the buffer's key fields, which the KEY modes use as the value to position on.
    pupils_.set(c.number, c.pupil, c.klass);
    DriverArguments args;
    args.key = c.key;
    args.record = c.record == kBeyond ? records_.back() + 100 : c.record == kNone ? 0 : records_[size_t(c.record)];
    ASSERT_EQ(pupils_.run(c.operation, args), 0) << c.name;
    EXPECT_EQ(scan(c.forward ? op::kNext : op::kPrevious, c.expected.size()), c.expected) << c.name;
  }
}

TEST_F(OpsNavigation, SetFilePtrInAGapStartsAtTheNextRecord) {
  // Pupil 30 is read and then deleted, so its record number now falls in a gap between 20 and 40.
  ASSERT_EQ(pupils_.run_number(op::kGetFilePtr, records_[2]), 0);
  ASSERT_EQ(pupils_.run(op::kDelete), 0);
  ASSERT_EQ(pupils_.run_number(op::kSetFilePtr, records_[2]), 0);
  EXPECT_EQ(scan(op::kNext, 2), (std::vector<int>{40, 50}));
}

TEST_F(OpsNavigation, EofAndBofDoNotMoveTheScan) {
  ASSERT_EQ(pupils_.run_key(op::kSetKey, kByNumber), 0);
  ASSERT_EQ(pupils_.run(op::kNext), 0);
  // After reading the first entry by number, EOF answers 0 and BOF answers 1, and neither call
  // moves the scan, since the next read still gives 20.
  EXPECT_EQ(pupils_.run(op::kEof), 0);
  EXPECT_EQ(pupils_.value(), 0u);
  EXPECT_EQ(pupils_.run(op::kBof), 0);
  EXPECT_EQ(pupils_.value(), 1u);
  EXPECT_EQ(scan(op::kNext, 1), std::vector<int>{20});

  // SETkeykey takes the number 20 left in the buffer by the previous read, and EOF asked right
  // after it still leaves NEXT to read 20.
  ASSERT_EQ(pupils_.run_key(op::kSetKeyKey, kByNumber), 0);  // buffer holds 20
  EXPECT_EQ(pupils_.run(op::kEof), 0);
  EXPECT_EQ(scan(op::kNext, 1), std::vector<int>{20});
  // Standing on the last record and reading it makes EOF answer 1.
  ASSERT_EQ(pupils_.run_number(op::kSetFilePtr, records_.back()), 0);
  ASSERT_EQ(pupils_.run(op::kNext), 0);
  EXPECT_EQ(pupils_.run(op::kEof), 0);
  EXPECT_EQ(pupils_.value(), 1u);
}

TEST_F(OpsNavigation, SkipMovesWithoutReadingAndStopsQuietlyAtTheEnd) {
  ASSERT_EQ(pupils_.run_key(op::kSetKey, kByNumber), 0);
  DriverArguments skip;
  skip.count = 2;
  // SKIP 2 passes over 10 and 20 without reading, so NEXT gives 30. SKIP -2 from there leaves NEXT
  // to read 20 again.
  ASSERT_EQ(pupils_.run(op::kSkip, skip), 0);
  EXPECT_EQ(scan(op::kNext, 1), std::vector<int>{30});
  skip.count = -2;
  ASSERT_EQ(pupils_.run(op::kSkip, skip), 0);
  EXPECT_EQ(scan(op::kNext, 1), std::vector<int>{20});
  skip.count = 10;
  // A skip past the end returns no error; only the following NEXT reports end of file.
  EXPECT_EQ(pupils_.run(op::kSkip, skip), 0);
  EXPECT_EQ(scan(op::kNext, 1), std::vector<int>{0});
  EXPECT_EQ(scan(op::kPrevious, 1), std::vector<int>{40}) << "the skip stood on the last entry";
}

TEST_F(OpsNavigation, PositionStringsResumeAScan) {
  ASSERT_EQ(pupils_.run_key(op::kSetKey, kByName), 0);
  ASSERT_EQ(scan(op::kNext, 2), (std::vector<int>{10, 30}));
  std::string by_key, by_file;
  DriverArguments position;
  position.key = kByName;
  position.text_out = &by_key;
  ASSERT_EQ(pupils_.run(op::kPositionKey, position), 0);
  position.text_out = &by_file;
  ASSERT_EQ(pupils_.run(op::kPositionFile, position), 0);
  // The file position is 4 bytes long, while the key position is kNameLength bytes longer to hold
  // the name.
  EXPECT_EQ(by_file.size(), 4u);
  EXPECT_EQ(by_key.size(), 4u + ops_testing::kNameLength);

  ASSERT_EQ(pupils_.run(op::kSetFile), 0);
  ASSERT_EQ(scan(op::kNext, 1), std::vector<int>{10});
  DriverArguments reset;
  reset.key = kByName;
  reset.position = by_key;
  // Both positions were taken right after reading pupil 30. RESET puts the scan back so that NEXT
  // reads pupil 30 again and then continues in the order of the chosen key or in record order.
  ASSERT_EQ(pupils_.run(op::kResetKey, reset), 0);
  EXPECT_EQ(scan(op::kNext, 2), (std::vector<int>{30, 20}));
  pupils_.run(op::kLastSetKey);
  // LASTSETKEY reports the key number plus one; the 0 checked at the end stands for record order.
  EXPECT_EQ(pupils_.value(), uint32_t(kByName + 1));
  reset.position = by_file;
  ASSERT_EQ(pupils_.run(op::kResetFile, reset), 0);
  EXPECT_EQ(scan(op::kNext, 2), (std::vector<int>{30, 40}));

  // The 4-byte file position is shorter than REGETkey requires.
  ASSERT_EQ(pupils_.run(op::kRegetKey, reset), error::kInvalidNumberOfParameters) << "a file position is too short";
  reset.position = by_key;
  // REGET reads the saved record directly, and both strings lead to pupil 30.
  ASSERT_EQ(pupils_.run(op::kRegetKey, reset), 0);
  EXPECT_EQ(pupils_.number(), 30);
  reset.position = by_file;
  ASSERT_EQ(pupils_.run(op::kRegetFile, reset), 0);
  EXPECT_EQ(pupils_.number(), 30);
  pupils_.run(op::kLastSetKey);
  EXPECT_EQ(pupils_.value(), 0u) << "RESETfile was the last, in record order";
}

TEST_F(OpsNavigation, GetFindsByKeyValueOrNumber) {
  pupils_.set(0, "ANA", 0);
  // The name key holds duplicates, and GET returns the one with the lowest record number.
  ASSERT_EQ(pupils_.run_key(op::kGetFileKey, kByName), 0);
  EXPECT_EQ(pupils_.number(), 10) << "the duplicate with the lowest record number";
  pupils_.set(40, "", 0);
  ASSERT_EQ(pupils_.run_key(op::kGetFileKey, kByNumber), 0);
  EXPECT_EQ(pupils_.name(), "Carla");
  EXPECT_EQ(pupils_.pointer(), records_[3]);
  pupils_.set(41, "", 0);
  // A failed GET leaves pointer() at 0.
  EXPECT_EQ(pupils_.run_key(op::kGetFileKey, kByNumber), error::kRecordNotFound);
  EXPECT_EQ(pupils_.pointer(), 0u);
  EXPECT_EQ(pupils_.run_number(op::kGetFilePtr, records_.back() + 1), error::kRecordNotFound);
  // GETkeyptr fetches Bruno's record by its record number, with the name key chosen.
  ASSERT_EQ(pupils_.run_number(op::kGetKeyPtr, records_[1], kByName), 0);
  EXPECT_EQ(pupils_.number(), 20);
}

TEST_F(OpsNavigation, DuplicateTellsWhetherTheBufferWouldCollide) {
  ASSERT_EQ(pupils_.run_number(op::kGetFilePtr, records_[1]), 0);
  DriverArguments key;
  key.key = kByNumber;
  // The buffer still holds Bruno's own values, and DUPLICATE does not count the record's own key
  // entry as a collision.
  EXPECT_EQ(pupils_.run(op::kDuplicateKey, key), 0);
  EXPECT_EQ(pupils_.value(), 0u) << "the record's own entry";
  pupils_.set(30, "Bruno", 2);
  pupils_.run(op::kDuplicateKey, key);
  EXPECT_EQ(pupils_.value(), 1u);
  // Without a key, DUPLICATE checks every key: number 30 collides on the unique number key, so the
  // answer is still 1.
  pupils_.run(op::kDuplicate);
  EXPECT_EQ(pupils_.value(), 1u);
  pupils_.set(31, "Bruno", 2);
  pupils_.run(op::kDuplicate);
  EXPECT_EQ(pupils_.value(), 0u) << "the name and class keys allow duplicates";
  pupils_.set(0, "Nadie", 2);
  pupils_.run(op::kDuplicateKey, key);
  EXPECT_EQ(pupils_.value(), 0u) << "a blank OPT value has no entry";
}

// A record whose BLOB is damaged (its first chunk's size prefix rewritten)
// reads with 80, and NEXT goes on past it to the records after.
TEST(OpsNavigationDamage, NextGoesPastARecordWithADamagedBlob) {
  // The declaration has one LONG field in a 4-byte record and one BLOB, so each record's value is
  // its number.
  testing_support::TempDir dir;
  TableDeclaration declaration;
  declaration.label = "B";
  declaration.prefix = "B";
  declaration.file_name = dir.file("blobs.tps");
  declaration.attributes = table_attr::kCreate;
  declaration.record_length = 4;
  declaration.fields = {single_field(field_type::kLong, "B:N", 0, 4)};
  MemoDeclaration blob;
  blob.label = "B:BLOB";
  blob.attributes = memo_attr::kBlob;
  declaration.memos = {blob};
  DeclaredTable table(declaration);
  // Returns the number of the error posted by the call, 0 on success.
  auto run = [&](int operation) {
    DriverArguments args;
    engine_call(operation, table, args);
    return posted_error().number;
  };
  ASSERT_EQ(run(op::kCreate), 0);
  ASSERT_EQ(run(op::kOpen), 0);
  uint32_t second = 0;
  for (uint32_t n = 1; n <= 3; ++n) {
    store_u32le(table.record.data(), n);
    table.memos[0].assign({'h', 'e', 'l', 'l', 'o'});
    ASSERT_EQ(run(op::kAdd), 0);
    DriverArguments args;
    // POINTERfile returns the current record's number, here the second record's, which is used to
    // build the BLOB key.
    if (n == 2) second = engine_call(op::kPointerFile, table, args);
  }
  {
    testing::Station other(os::real_file_system(), declaration.file_name);
    ASSERT_EQ(other.update([&](PageTree& tree) {
      // The entry under this key is removed and inserted again with a payload whose size prefix
      // claims 99 bytes but carries only 2. The key length is passed on, so the tree still splits
      // key from data at the same place.
      Bytes record = memo_record_key(1, second, 0, 0);
      const size_t key_length = record.size();
      tree.remove(record.data(), key_length);
      const uint8_t damaged[] = {99, 0, 0, 0, 'h', 'e'};  // 99 bytes said, 2 there
      record.insert(record.end(), damaged, damaged + sizeof damaged);
      tree.insert(record.data(), uint16_t(record.size()), uint16_t(key_length));
    }),
              0);
  }
  ASSERT_EQ(run(op::kSetFile), 0);
  std::string reads;
  for (int i = 0; i < 4; ++i) {
    const int error = run(op::kNext);
    // Each read is logged as error:number, where the number is taken from the record buffer.
    reads += std::to_string(error) + ":" + std::to_string(load_u32le(table.record.data())) + " ";
  }
  // Record 2 reads with error 80 and NEXT then gives record 3. At end of file, error 33 leaves the
  // buffer holding 3, the last record read.
  EXPECT_EQ(reads, "0:1 80:2 0:3 33:3 ");
}

}  // namespace
}  // namespace tps
