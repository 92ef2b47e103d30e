/*
 * Tests the property operations on a Pupils table. Key and table properties are answered from the
 * declaration even before CREATE. Values set by kSetProperty read back, with progress clamped to
 * 0..100 and non-numbers read as 0. The tests also cover a file name set by property overriding
 * the declared one, the OEM setting chosen before CREATE, FLAGS sent to a read-only table, and the
 * trace log recording a lock refused while another thread holds the table. ask and set wrap a get
 * or set run, with the property number in args.record.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"
#include "tests/tps/ops/ops_table.h"
#include "platform/os/file_system.h"
#include "tps/maint/properties.h"

namespace tps {
namespace {

using ops_testing::kByClass;
using ops_testing::kByName;
using ops_testing::kByNumber;
using ops_testing::Pupils;

// The answer starts as "unset", so a get that succeeds without writing shows as a mismatch. The
// index goes in args.count; key -1 is used for table properties.
std::string ask(Pupils& pupils, int operation, int64_t number, int key = -1, int32_t index = 0) {
  std::string answer = "unset";
  DriverArguments args;
  args.key = key;
  args.record = number;
  args.count = index;
  args.text_out = &answer;
  EXPECT_EQ(pupils.run(operation, args), 0) << number;
  return answer;
}

TEST(Properties, KeyAndTableAnswersFromTheDeclaration) {
  testing_support::TempDir dir;
  Pupils pupils(dir.file("pupils.tps"));
  struct Case {
    int key;
    int64_t number;
    int32_t index;
    const char* answer;
  };
  // kByClass has one component: component 1 answers field "3", and component 2 answers an empty
  // string.
  for (const Case& c : std::vector<Case>{{kByNumber, property::kName, 0, "PUP:BY_NUMBER"},
                                         {kByNumber, property::kDuplicates, 0, "0"},
                                         {kByName, property::kDuplicates, 0, "1"},
                                         {kByNumber, property::kOptional, 0, "1"},
                                         {kByName, property::kNoCase, 0, "1"},
                                         {kByClass, property::kComponents, 0, "1"},
                                         {kByClass, property::kComponentField, 1, "3"},
                                         {kByClass, property::kComponentField, 2, ""},
                                         {kByClass, property::kComponentAscending, 1, "1"},
                                         {kByName, property::kKeyKind, 0, "KEY"}})
    EXPECT_EQ(ask(pupils, op::kGetPropertyKey, c.number, c.key, c.index), c.answer) << c.number << " " << c.key;

  // No CREATE or OPEN has run yet.
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kKeys), "3") << "answered while closed";
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kMemos), "1");
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kBlobs), "0");
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kFields), "3");
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kOem), "1");
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kEncrypt), "0");

  DriverArguments bad;
  // Key 9 lies past the three declared keys. A get of it is refused, but a set of it returns 0.
  bad.key = 9;
  bad.record = property::kName;
  EXPECT_EQ(pupils.run(op::kGetPropertyKey, bad), error::kInvalidNumberOfParameters);
  EXPECT_EQ(pupils.run(op::kSetPropertyKey, bad), 0);
}

int set(Pupils& pupils, int64_t number, const std::string& value) {
  DriverArguments args;
  args.record = number;
  args.text = value;
  return pupils.run(op::kSetProperty, args);
}

TEST(Properties, SetValuesReadBackAndOutliveTheDeclaration) {
  testing_support::TempDir dir;
  Pupils pupils(dir.file("pupils.tps"));
  struct Case {
    int64_t number;
    const char* value;
    const char* answer;
  };
  // Progress is clamped: "1000" reads back "100", and both "-3" and "many" read back "0".
  for (const Case& c : std::vector<Case>{{property::kOwner, "secret", "secret"},
                                         {property::kDriver, "/FULLBUILD=on", "/FULLBUILD=on"},
                                         {property::kEncrypt, "1", "1"},
                                         {property::kOem, "0", "0"},
                                         {property::kProgress, "25", "25"},
                                         {property::kProgress, "1000", "100"},
                                         {property::kProgress, "-3", "0"},
                                         {property::kProgress, "many", "0"},
                                         {property::kTrace, "1", "1"},
                                         {property::kTraceFile, "trace.log", "trace.log"}}) {
    EXPECT_EQ(set(pupils, c.number, c.value), 0);
    EXPECT_EQ(ask(pupils, op::kGetProperty, c.number), c.answer) << c.number << " " << c.value;
  }

  // The name set by property is used from then on: OPEN refreshes the names
  // from the declaration, but not this one.
  ASSERT_EQ(set(pupils, property::kName, dir.file("other.tps")), 0);
  // CREATE makes the file named by property. The owner set earlier is still there afterwards.
  ASSERT_EQ(pupils.run(op::kCreate), 0);
  EXPECT_TRUE(os::real_file_system().exists(dir.file("other.tps")));
  EXPECT_FALSE(os::real_file_system().exists(dir.file("pupils.tps")));
  EXPECT_EQ(ask(pupils, op::kGetProperty, property::kOwner), "secret");
}

// The OEM attribute set by property before CREATE is the one the new
// table stores its text by.
TEST(Properties, OemSetBeforeCreateIsTheCreatedTables) {
  // In each pass the property disagrees with the declaration: false against the OEM declaration,
  // true against a declaration with OEM cleared.
  for (const bool oem : {false, true}) {
    SCOPED_TRACE(oem);
    testing_support::TempDir dir;
    Pupils pupils(dir.file("pupils.tps"));
    // Declared the other way round: the pupils' table is declared OEM.
    if (oem) {
      pupils.table().declaration.attributes &= uint8_t(~table_attr::kOem);
    }
    ASSERT_EQ(set(pupils, property::kOem, oem ? "1" : "0"), 0);
    pupils.create_and_open();
    // The created file follows the property, not the declaration.
    EXPECT_EQ(pupils.table().control->oem, oem) << "the file's own mark";
  }
}

// FLAGS is stored in the file: a table open for reading answers the stored
// value, and the SEND leaves the table as usable as before.
TEST(Properties, FlagsOfATableOpenForReadingStayAsStored) {
  testing_support::TempDir dir;
  Pupils pupils(dir.file("pupils.tps"));
  ASSERT_EQ(pupils.run(op::kCreate), 0);
  // Read-only with deny-none, so the SEND cannot store anything.
  ASSERT_EQ(pupils.open(access_mode::kReadOnly | access_mode::kDenyNone), 0);
  std::string answer;
  DriverArguments send;
  send.text = "FLAGS=5";
  send.text_out = &answer;
  EXPECT_EQ(pupils.run(op::kSend, send), 0);
  // The SEND answers the stored FLAGS, 0, not the 5 it sent.
  EXPECT_EQ(answer, "0");
  EXPECT_EQ(pupils.records(), 0u);
  // No error was posted by the refused change.
  EXPECT_EQ(posted_error().number, 0);
}

TEST(Properties, TraceLogRecordsRefusedLocks) {
  testing_support::TempDir dir;
  Pupils pupils(dir.file("pupils.tps"));
  pupils.create_and_open();
  // Another thread's THREAD table has its own file object, so its table
  // lock shuts this one out like another station's would.
  std::promise<void> locked, done;
  // The holder opens its own THREAD table, locks it, and signals locked. It keeps the lock until
  // done is set.
  std::thread other([&] {
    Pupils holder(dir.file("pupils.tps"));
    holder.table().declaration.attributes |= table_attr::kThread;
    EXPECT_EQ(holder.open(), 0);
    EXPECT_EQ(holder.run(op::kLockFile), 0);
    locked.set_value();
    done.get_future().wait();
    holder.run(op::kUnlock);
  });
  // Waiting here ensures the lock is held before tracing starts.
  locked.get_future().wait();
  const std::string log = dir.file("trace.log");
  // The trace file is named before tracing is turned on.
  ASSERT_EQ(set(pupils, property::kTraceFile, log), 0);
  ASSERT_EQ(set(pupils, property::kTrace, "1"), 0);
  DriverArguments one_second;
  one_second.seconds = 1;
  // One second of waiting is not enough, since the holder releases only after done.
  EXPECT_EQ(pupils.run(op::kLockFileSec, one_second), error::kFileAlreadyLocked);
  done.set_value();
  // The holder is joined before the log is read, so its unlock is finished first.
  other.join();

  std::ifstream in(log);
  std::stringstream lines;
  lines << in.rdbuf();
  // The message must start a line of the log.
  EXPECT_NE(lines.str().find("\nLocking failed with error "), std::string::npos) << lines.str();
}

}  // namespace
}  // namespace tps
