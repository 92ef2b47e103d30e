#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/support.h"
#include "tests/tps/ops/ops_table.h"

namespace tps {
namespace {

using ops_testing::Pupils;

TEST(OpsOpen, CreatedTableOpensEmptyAndKeepsWhatIsAdded) {
  testing_support::TempDir dir;
  {
    Pupils pupils(dir.file("pupils.tps"));
    pupils.create_and_open();
    EXPECT_EQ(pupils.records(), 0u);
    ASSERT_EQ(pupils.add(7, "Mar\xED" "a Pe\xF1" "a", 2, "Lee y escribe su nombre."), 0);
    ASSERT_EQ(pupils.add(3, "Juan", 1), 0);
    EXPECT_EQ(pupils.records(), 2u);
    EXPECT_EQ(pupils.run(op::kClose), 0);
  }
  Pupils again(dir.file("pupils.tps"));
  ASSERT_EQ(again.open(), 0);
  EXPECT_EQ(again.records(), 2u);
  ASSERT_EQ(again.run_key(op::kSetKey, ops_testing::kByNumber), 0);
  ASSERT_EQ(again.run(op::kNext), 0);
  EXPECT_EQ(again.number(), 3);
  EXPECT_EQ(again.name(), "Juan");
  ASSERT_EQ(again.run(op::kNext), 0);
  EXPECT_EQ(again.name(), "Mar\xED" "a Pe\xF1" "a");
  EXPECT_EQ(again.notes(), "Lee y escribe su nombre.");
  EXPECT_EQ(again.run(op::kNext), error::kRecordNotAvailable);
}

}  // namespace
}  // namespace tps

namespace tps {
namespace {

using ops_testing::Pupils;

struct OpenCase {
  const char* name;
  std::string file;         // relative to the test directory; "" for an empty name
  uint32_t mode;
  int expected;
};

// A file "school.tps" holding the unnamed table and table "PUPILS".
// A table of one LONG and one STRING(6), the string at `name_offset`, with
// one record: number 7 and `name`.
TableDeclaration id_and_name(const std::string& file, uint32_t name_offset) {
  TableDeclaration t;
  t.file_name = file;
  t.attributes = table_attr::kCreate;
  t.record_length = name_offset + 6;
  t.fields = {single_field(field_type::kLong, "T:ID", 0, 4),
              single_field(field_type::kString, "T:NAME", name_offset, 6)};
  return t;
}
void make_id_and_name_file(const std::string& file, uint32_t name_offset, const char* name) {
  DeclaredTable t(id_and_name(file, name_offset));
  DriverArguments none;
  engine_call(op::kCreate, t, none);
  ASSERT_EQ(posted_error().number, 0);
  DriverArguments open;
  open.access_mode = access_mode::kSharedReadWrite;
  engine_call(op::kOpen, t, open);
  store_u32le(t.record.data(), 7);
  std::memcpy(t.record.data() + name_offset, name, 6);
  engine_call(op::kAdd, t, none);
  ASSERT_EQ(posted_error().number, 0);
  engine_call(op::kClose, t, none);
}

// A declaration without a layout takes the stored one at every OPEN, not
// only at the first: the file it opens next may be laid out otherwise, and
// a PUT through the first file's layout would cut its records.
TEST(OpsOpen, DeclarationWithoutLayoutTakesEachFilesOwn) {
  testing_support::TempDir dir;
  const std::string a = dir.file("a.tps"), b = dir.file("b.tps");
  make_id_and_name_file(a, 4, "aaaaaa");
  make_id_and_name_file(b, 20, "bbbbbb");
  DriverArguments open;
  open.access_mode = access_mode::kSharedReadWrite;
  DriverArguments first, none;
  first.record = 2;  // the first record of a file with one table

  TableDeclaration unknown;
  unknown.file_name = a;
  DeclaredTable t(unknown);
  engine_call(op::kOpen, t, open);
  ASSERT_EQ(posted_error().number, 0);
  EXPECT_EQ(t.record.size(), 10u);
  engine_call(op::kClose, t, none);
  t.declaration.file_name = b;
  engine_call(op::kOpen, t, open);
  ASSERT_EQ(posted_error().number, 0);
  ASSERT_EQ(t.record.size(), 26u);
  engine_call(op::kGetFilePtr, t, first);
  ASSERT_EQ(posted_error().number, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.record.data() + 20), 6), "bbbbbb");
  store_u32le(t.record.data(), 8);
  engine_call(op::kPut, t, none);
  ASSERT_EQ(posted_error().number, 0);
  engine_call(op::kClose, t, none);

  DeclaredTable own(id_and_name(b, 20));
  engine_call(op::kOpen, own, open);
  engine_call(op::kGetFilePtr, own, first);
  ASSERT_EQ(posted_error().number, 0);
  EXPECT_EQ(load_u32le(own.record.data()), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(own.record.data() + 20), 6), "bbbbbb");
}

class OpsOpenErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"school.tps", "school.tps\\!pupils"}) {
      Pupils creator(dir_.file(name));
      ASSERT_EQ(creator.run(op::kCreate), 0) << name;
    }
  }
  testing_support::TempDir dir_;
};

TEST_F(OpsOpenErrors, EachRefusedOpenGivesItsError) {
  const OpenCase cases[] = {
      {"missing file", "absent.tps", access_mode::kSharedReadWrite, error::kFileNotFound},
      {"table part the file lacks, beside UNNAMED", "school.tps\\!teachers", access_mode::kSharedReadWrite,
       error::kFileNotFound},
      {"table part in lower case", "school.tps\\!pupils", access_mode::kSharedReadWrite, error::kNone},
      {"no extension gets .TPS, letter case as found", "SCHOOL", access_mode::kSharedReadWrite, error::kNone},
      {"write-only access", "school.tps", access_mode::kWriteOnly | access_mode::kDenyNone, error::kAccessDenied},
      {"missing directory", "nowhere/school.tps", access_mode::kSharedReadWrite, error::kPathNotFound},
  };
  for (const OpenCase& c : cases) {
    Pupils pupils(c.file.empty() ? "" : dir_.file(c.file));
    EXPECT_EQ(pupils.open(c.mode), c.expected) << c.name;
    EXPECT_EQ(pupils.table().status.open, c.expected == error::kNone) << c.name;
  }
  Pupils unnamed("");
  EXPECT_EQ(unnamed.open(), error::kInvalidFilename);
}

// A table part too long for its name record names no table: CREATE and
// OPEN refuse it, and CREATE stores nothing under a name cut short.
TEST_F(OpsOpenErrors, TablePartTooLongToStoreIsAnInvalidName) {
  for (const size_t length : {size_t(15089), size_t(65536)}) {
    SCOPED_TRACE(length);
    Pupils pupils(dir_.file("school.tps\\!" + std::string(length, 'A')));
    EXPECT_EQ(pupils.run(op::kCreate), error::kInvalidFilename);
    EXPECT_EQ(pupils.open(), error::kInvalidFilename);
  }
  Pupils empty_table_part(dir_.file("school.tps\\!"));
  EXPECT_EQ(empty_table_part.open(), error::kFileNotFound);
  Pupils long_but_stored(dir_.file("school.tps\\!" + std::string(2000, 'A')));
  EXPECT_EQ(long_but_stored.run(op::kCreate), 0);
  EXPECT_EQ(long_but_stored.open(), 0);
}

// A failed OPEN of another table of the same file leaves alone what a
// table of that file added under STREAM and has not committed yet.
TEST_F(OpsOpenErrors, FailedOpenKeepsAnotherTablesDeferredChanges) {
  Pupils pupils(dir_.file("school.tps\\!pupils"));
  ASSERT_EQ(pupils.open(), 0);
  pupils.table().status.deferred_commit = true;
  ASSERT_EQ(pupils.run(op::kStream), 0);
  for (int32_t number = 1; number <= 3; ++number) ASSERT_EQ(pupils.add(number, "Ana"), 0);
  Pupils absent(dir_.file("school.tps\\!teachers"));
  EXPECT_EQ(absent.open(), error::kFileNotFound);
  EXPECT_EQ(pupils.records(), 3u);
  pupils.table().status.deferred_commit = false;
  ASSERT_EQ(pupils.run(op::kFlush), 0);
  ASSERT_EQ(pupils.run(op::kClose), 0);
  ASSERT_EQ(pupils.open(), 0);
  EXPECT_EQ(pupils.records(), 3u) << "committed by FLUSH";
}

TEST_F(OpsOpenErrors, NameIsTheDeclaredNameUntilOpenThenTheFileAndTable) {
  Pupils pupils(dir_.file("school.tps\\!pupils"));
  std::string name;
  DriverArguments args;
  args.text_out = &name;
  pupils.run(op::kName, args);
  EXPECT_EQ(name, dir_.file("school.tps\\!pupils"));
  ASSERT_EQ(pupils.open(), 0);
  pupils.run(op::kName, args);
  EXPECT_EQ(name, dir_.file("school.tps") + "\\!PUPILS");
}

TEST_F(OpsOpenErrors, CreateWithoutTheCreateAttributeIsRefused) {
  Pupils pupils(dir_.file("other.tps"));
  pupils.table().declaration.attributes &= uint8_t(~table_attr::kCreate);
  EXPECT_EQ(pupils.run(op::kCreate), error::kNoCreateAttribute);
}

// A declaration that differs from the stored definition fails with 47 and
// a detail naming the item; the control block is built anew on the next
// call, so the corrected declaration opens.
TEST_F(OpsOpenErrors, DeclarationMismatchNamesTheItemAndIsReboundNextCall) {
  Pupils pupils(dir_.file("school.tps\\!pupils"));
  pupils.table().declaration.fields[2].type = field_type::kLong;
  pupils.table().declaration.fields[2].size = pupils.table().declaration.fields[2].element_size = 4;
  pupils.table().declaration.record_length = ops_testing::kRecordLength + 2;
  pupils.table().record.resize(pupils.table().declaration.record_length);
  ASSERT_EQ(pupils.open(), error::kInvalidRecordDeclaration);
  EXPECT_EQ(posted_error().code, "FIELD : 3 : TYPE : D00000");
  EXPECT_EQ(posted_error_table(), &pupils.table());

  pupils.table().declaration = ops_testing::pupils_declaration(dir_.file("school.tps\\!pupils"));
  pupils.table().record.resize(ops_testing::kRecordLength);
  EXPECT_EQ(pupils.open(), 0);
}

TEST_F(OpsOpenErrors, CodesOutsideTheListAnswer80AndTheExtraCodesTheirOwn) {
  Pupils pupils(dir_.file("school.tps"));
  ASSERT_EQ(pupils.open(), 0);
  for (int code : {-1, 0, 51, 53, 55, 59, 68, 83, 100, 105, 200, 255, 256, 100000})
    EXPECT_EQ(pupils.run(code), error::kUnsupportedFunction) << code;
  EXPECT_EQ(pupils.run(op::kNoOperation), 0);
  EXPECT_EQ(pupils.run(op::kStream), 0);

  const void* entry = nullptr;
  DriverArguments args;
  args.pointer_out = &entry;
  EXPECT_EQ(pupils.run(op::kEntryPoint, args), 0);
  ASSERT_NE(entry, nullptr);
  auto call = reinterpret_cast<EngineEntry>(const_cast<void*>(entry));
  DriverArguments none;
  call(op::kRecordsFile, pupils.table(), none);
  EXPECT_EQ(posted_error().number, 0);
}

// The file shortened behind the engine's back: the open meets a page that is
// not there, which is an engine fault. The table is latched: every call but
// CLOSE and NAME answers 90 with the same detail until CLOSE.
TEST_F(OpsOpenErrors, EngineFaultLatchesTheTableUntilClose) {
  const std::string path = dir_.file("school.tps");
  ASSERT_EQ(truncate(path.c_str(), 512), 0);
  Pupils pupils(path);
  ASSERT_EQ(pupils.open(), error::kFileSystemError);
  const ErrorDetail fault = posted_error();
  EXPECT_EQ(fault.message, "Possible data corruption in file");
  EXPECT_FALSE(fault.code.empty());

  EXPECT_EQ(pupils.run(op::kRecordsFile), error::kFileSystemError);
  EXPECT_EQ(posted_error(), fault);
  EXPECT_EQ(pupils.run(op::kEof), error::kFileSystemError);
  EXPECT_EQ(pupils.value(), 1u);
  EXPECT_EQ(pupils.run(op::kName), 0);
  EXPECT_EQ(pupils.run(op::kClose), 0);
  EXPECT_EQ(pupils.run(op::kRecordsFile), error::kFileNotOpen) << "CLOSE cleared the latch";
}

}  // namespace
}  // namespace tps
