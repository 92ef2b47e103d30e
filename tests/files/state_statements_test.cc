// The state block and blob slice statements: a saved state owned by the
// program and freed when it goes, and a blob worked on by slices.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/files/current_error.h"
#include "platform/files/file_table.h"
#include "platform/files/saved_state.h"
#include "platform/os/fault_file_system.h"
#include "tests/support/support.h"
#include "tests/support/thread_over.h"
#include "tps/ops/control_block.h"

namespace {

using platform::FileTable;
using platform::SavedState;

// Index of the ID field and of the key on it in letters_table.
constexpr size_t kId = 0;
constexpr size_t kByIdKey = 0;
constexpr size_t kScan = 1;  // the BLOB, memo 1

// A four-byte record holding only the ID, a text memo at index 0 and a binary blob at index 1,
// with one key on the ID; the kCreate attribute is what lets Create build the file.
tps::TableDeclaration letters_table(const std::string& file_name) {
  tps::TableDeclaration t;
  t.label = "LETTERS";
  t.prefix = "LET";
  t.file_name = file_name;
  t.attributes = tps::table_attr::kCreate;
  t.record_length = 4;
  t.fields = {tps::single_field(tps::field_type::kLong, "LET:ID", 0, 4)};
  const tps::MemoDeclaration text = tps::text_memo("LET:TEXT", 50);
  tps::MemoDeclaration scan;
  scan.label = "LET:SCAN";
  scan.attributes = tps::memo_attr::kBlob | tps::memo_attr::kBinary;
  t.memos = {text, scan};
  tps::KeyDeclaration by_id;
  by_id.label = "LET:BY_ID";
  by_id.components = {{0, false}};
  t.keys = {by_id};
  return t;
}

// SetUp adds IDs 1 to 4, each with the memo "letter N" and a blob of N copies of the character 'a'
// + N; for example ID 2 gets 'c' twice, "cc", which the restored state is checked against below.
class StateStatementsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(letters_.Create(), 0);
    ASSERT_EQ(letters_.Share(), 0);
    for (int32_t id = 1; id <= 4; ++id) {
      letters_.set_long(kId, id);
      letters_.set_memo(0, "letter " + std::to_string(id));
      ASSERT_EQ(letters_.SetBlob(kScan, std::string(size_t(id), char('a' + id))), 0);
      ASSERT_EQ(letters_.Add(), 0);
    }
  }

  testing_support::TempDir dir_;
  // Declared after dir_, so dir_ is already built when its file name is taken here.
  FileTable letters_{letters_table(dir_.file("letters.tps"))};
};

TEST_F(StateStatementsTest, SavedStateGoesOnWithTheScanAndIsFreedWithItsOwner) {
  ASSERT_EQ(letters_.SetKey(kByIdKey), 0);
  // Two steps along the ID key leave the record with ID 2 in the buffer.
  ASSERT_EQ(letters_.Next(), 0);
  ASSERT_EQ(letters_.Next(), 0);
  SavedState moved;
  {
    SavedState state = letters_.GetState(true);
    ASSERT_TRUE(state);
    // Moving hands the state over and leaves the source empty, which is then false.
    moved = std::move(state);
    EXPECT_FALSE(state);
  }
  ASSERT_TRUE(moved) << "the moved-to owner keeps it";
  // Moves on to ID 3 and overwrites the memo and blob buffers, so the restore below has something
  // to undo.
  ASSERT_EQ(letters_.Next(), 0);
  letters_.set_memo(0, "scribbled");
  ASSERT_EQ(letters_.SetBlob(kScan, "scribbled"), 0);

  // Restoring brings back both the record buffer, memos and blob included, and the scan position:
  // the next Next gives ID 3 again.
  ASSERT_EQ(letters_.RestoreState(moved, true), 0);
  EXPECT_EQ(letters_.get_long(kId), 2);
  EXPECT_EQ(letters_.get_memo(0), "letter 2");
  EXPECT_EQ(letters_.GetBlob(kScan), "cc");
  ASSERT_EQ(letters_.Next(), 0);
  EXPECT_EQ(letters_.get_long(kId), 3);

  // Freeing a state leaves the program's last error standing.
  ASSERT_EQ(letters_.Next(), 0);
  // After IDs 3 and 4 the key is exhausted.
  EXPECT_EQ(letters_.Next(), tps::error::kRecordNotAvailable);
  // Assigning an empty state releases the one held, and the current error must stay as the failed
  // Next set it.
  moved = SavedState();
  EXPECT_EQ(platform::ErrorCode(), tps::error::kRecordNotAvailable);
  // A state that holds nothing frees with no error.
  EXPECT_EQ(letters_.FreeState(moved), 0) << "nothing left to free";
}

// FREESTATE frees the block whatever the end of its operation does: a
// commit that fails after the engine freed it leaves nothing to free again.
TEST(StateStatements, FreeStateWhoseCommitFailsFreesTheBlockOnce) {
  testing_support::TempDir dir;
  os::FaultFileSystem faulty(os::real_file_system());
  testing_support::run_on_thread_over(faulty, [&] {
    tps::TableDeclaration declaration = letters_table(dir.file("letters.tps"));
    // THREAD gives the table a per-thread instance, which instance() below reads from.
    declaration.attributes |= tps::table_attr::kThread;
    FileTable letters(declaration);
    ASSERT_EQ(letters.Create(), 0);
    ASSERT_EQ(letters.Share(), 0);
    // The one ADD below is deferred under STREAM, so FreeState's own operation is the one whose
    // end commits.
    ASSERT_EQ(letters.Stream(), 0);
    letters.set_long(kId, 1);
    ASSERT_EQ(letters.Add(), 0);
    SavedState state = letters.GetState();
    ASSERT_TRUE(state);
    // STREAM defers at most 5000 operations: the next one's end commits.
    while (letters.instance().control->deferred < 5000) letters.Pointer();
    // Writes fail from here on, so the commit at the end of FreeState fails.
    faulty.fail_from(os::FaultFileSystem::Op::write, 1);
    EXPECT_NE(letters.FreeState(state), 0) << "the commit failed";
    // Faults are cleared so Close can write normally.
    faulty.clear_faults();
    // The state is empty even though FreeState reported an error, so it is not freed a second
    // time.
    EXPECT_FALSE(state);
    letters.Close();
  });
}

TEST_F(StateStatementsTest, BlobWorkedOnBySlices) {
  // Record 2's blob holds the one byte "b".
  ASSERT_EQ(letters_.GetPtr(2), 0);
  EXPECT_EQ(letters_.GetBlob(kScan), "b");
  EXPECT_FALSE(letters_.BlobTouched(kScan));

  // Five bytes written from offset 1 through 5 turn "b" into "bcdefg", so the size becomes 6.
  ASSERT_EQ(letters_.PutBlobSlice(kScan, 1, 5, "cdefg"), 0);
  EXPECT_EQ(letters_.BlobSize(kScan), 6u);
  // The slice from 4 to 9 is cut at the blob's end: bytes 4 and 5 of "bcdefg" give "fg".
  EXPECT_EQ(letters_.GetBlobSlice(kScan, 4, 9), "fg");
  EXPECT_TRUE(letters_.BlobTouched(kScan));
  ASSERT_EQ(letters_.Put(), 0);
  // PUT stores the slices, and the blob no longer counts as touched.
  EXPECT_FALSE(letters_.BlobTouched(kScan));

  // The shrink is never PUT, so reading the record again brings back all six stored bytes.
  ASSERT_EQ(letters_.SetBlobSize(kScan, 2), 0);
  ASSERT_EQ(letters_.GetPtr(2), 0);
  EXPECT_EQ(letters_.GetBlob(kScan), "bcdefg") << "the slices were stored with the record";
  // Slices apply only to a blob; memo 0 is a text memo and is refused.
  EXPECT_EQ(letters_.PutBlobSlice(0, 0, 0, "x"), tps::error::kInvalidNumberOfParameters) << "a text memo";
}

}  // namespace
