/*
 * Tests the table maintenance operations REMOVE, EMPTY, COPY and RENAME, on single-table files and
 * on files that hold several tables named as "file\!TABLE". Each test builds a table with fill and
 * takes a snapshot of its rows with contents. It then runs the operation, passing any target name
 * in DriverArguments::text through run_with_target. Afterwards it reopens the table under the old
 * and new names to check what survived. The last test renames across files on an in-memory file
 * system and makes one write fail at a time, moving that failure later until a rename finishes
 * without reaching it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/fault_file_system.h"
#include "platform/os/memory_file_system.h"
#include "tests/support/support.h"
#include "tests/tps/ops/ops_table.h"

namespace tps {
namespace {

using ops_testing::kByName;
using ops_testing::kByNumber;
using ops_testing::Pupils;

class TableMaintenance : public ::testing::Test {
 protected:
  // Joins a file in the temporary directory and a table name with the "\!" separator, so
  // in_file("school.tps", "PUPILS") names table PUPILS inside dir/school.tps.
  std::string in_file(const std::string& file, const std::string& table) { return dir_.file(file) + "\\!" + table; }

  // Adds three pupils and deletes the middle one, so the numbers have a gap.
  void fill(Pupils& pupils) {
    pupils.create_and_open();
    ASSERT_EQ(pupils.add(1, "Ana", 1, "lee bien"), 0);
    ASSERT_EQ(pupils.add(2, "Bruno", 2), 0);
    // With no arguments, DELETE removes Bruno, the record just added, so Carla's record number
    // lands above a gap.
    ASSERT_EQ(pupils.run(op::kDelete), 0);
    ASSERT_EQ(pupils.add(3, "Carla", 1, "cuenta hasta diez"), 0);
  }

  // Returns the error number of the operation, with the target name carried in args.text.
  int run_with_target(Pupils& pupils, int operation, const std::string& target) {
    DriverArguments args;
    args.text = target;
    return pupils.run(operation, args);
  }

  // The (record number, pupil number, name, notes) of every record, in record order.
  static std::vector<std::string> contents(Pupils& pupils) {
    std::vector<std::string> rows;
    // A failed SETfile yields an empty list; otherwise NEXT reads in record order until it returns
    // an error at the end. Each row begins with its record number, so std::stoul on a row reads
    // just that number and stops at the first ':'.
    if (pupils.run(op::kSetFile) != 0) return rows;
    while (pupils.run(op::kNext) == 0)
      rows.push_back(std::to_string(pupils.pointer()) + ":" + std::to_string(pupils.number()) + ":" +
                     pupils.name() + ":" + pupils.notes());
    return rows;
  }

  testing_support::TempDir dir_;
};

TEST_F(TableMaintenance, RemoveOfTheOnlyTableDeletesTheFileAndOfOneOfTwoKeepsTheOther) {
  const std::string path = dir_.file("school.tps");
  Pupils first(path + "\\!FIRST");
  Pupils second(path + "\\!SECOND");
  fill(first);
  fill(second);
  const std::vector<std::string> second_rows = contents(second);
  ASSERT_EQ(second.run(op::kClose), 0);

  // FIRST is removed while SECOND still lives in the file, so the file must stay and SECOND's
  // records, counts and keys must be untouched.
  ASSERT_EQ(first.run(op::kRemove), 0);
  EXPECT_FALSE(first.table().status.open);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(first.open(), error::kFileNotFound);
  ASSERT_EQ(second.open(), 0);
  EXPECT_EQ(contents(second), second_rows);
  // The by-name key still counting two entries shows SECOND's keys survived the removal.
  second.run_key(op::kRecordsKey, kByName);
  EXPECT_EQ(second.value(), 2u);

  ASSERT_EQ(second.run(op::kRemove), 0) << "removed while open";
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TableMaintenance, EmptyLeavesNoRecordsAndNumbersKeepRising) {
  Pupils pupils(dir_.file("pupils.tps"));
  fill(pupils);
  // After fill, pointer() is Carla's record number, the highest one issued so far.
  const uint32_t highest = pupils.pointer();
  ASSERT_EQ(pupils.run(op::kEmpty), 0);
  EXPECT_EQ(pupils.records(), 0u);
  pupils.run_key(op::kRecordsKey, kByName);
  EXPECT_EQ(pupils.value(), 0u);
  EXPECT_TRUE(contents(pupils).empty());
  ASSERT_EQ(pupils.add(1, "Ana"), 0) << "the emptied key has no entry left to collide with";
  // EMPTY does not reset the numbering: the new record is numbered above every record number used
  // before.
  EXPECT_GT(pupils.pointer(), highest);
  EXPECT_EQ(pupils.records(), 1u);

  ASSERT_EQ(pupils.run(op::kClose), 0);
  // Opened read-only, the table refuses EMPTY with an access error.
  ASSERT_EQ(pupils.open(access_mode::kReadOnly | access_mode::kDenyNone), 0);
  EXPECT_EQ(pupils.records(), 1u) << "definition and counters written again";
  EXPECT_EQ(pupils.run(op::kEmpty), error::kAccessDenied);
}

TEST_F(TableMaintenance, TableCopyMovesRecordNumbersUpAndKeepsRecordsKeysAndCounts) {
  Pupils source(in_file("school.tps", "PUPILS"));
  fill(source);
  // The target file already issued numbers, so the copy's must move up.
  Pupils other(in_file("archive.tps", "OTHER"));
  fill(other);
  // The highest record number the target file has issued; the copied records must all land above
  // it.
  const uint32_t target_highest = other.pointer();
  ASSERT_EQ(other.run(op::kClose), 0);

  const std::vector<std::string> rows = contents(source);
  // The target is asked for as "copied" and found below as "COPIED", so table names match without
  // regard to case.
  ASSERT_EQ(run_with_target(source, op::kCopy, in_file("archive.tps", "copied")), 0);
  EXPECT_EQ(contents(source), rows) << "the source stays as it was";

  Pupils copy(in_file("archive.tps", "COPIED"));
  ASSERT_EQ(copy.open(), 0);
  EXPECT_EQ(copy.records(), 2u);
  std::vector<std::string> copied = contents(copy);
  ASSERT_EQ(copied.size(), rows.size());
  uint32_t offset = 0;
  // Every copied row must differ from its source row by one offset. For example, source records 2
  // and 4 with an offset of 10 would have to become 12 and 14, while everything after the first
  // ':' stays identical.
  for (size_t i = 0; i < rows.size(); ++i) {
    const uint32_t from = std::stoul(rows[i]);
    const uint32_t to = std::stoul(copied[i]);
    if (i == 0) offset = to - from;
    EXPECT_EQ(to - from, offset) << "every number moves by one offset";
    EXPECT_EQ(copied[i].substr(copied[i].find(':')), rows[i].substr(rows[i].find(':')));
  }
  EXPECT_GE(offset, target_highest);
  copy.run_key(op::kRecordsKey, kByName);
  EXPECT_EQ(copy.value(), 2u);
  // Looks up pupil number 3 through the by-number key in the copy; finding Carla shows that the
  // key entries point at the shifted record numbers.
  copy.set(3, "", 0);
  ASSERT_EQ(copy.run_key(op::kGetFileKey, kByNumber), 0) << "key entries carry the moved numbers";
  EXPECT_EQ(copy.name(), "Carla");
  EXPECT_EQ(copy.notes(), "cuenta hasta diez");
  ASSERT_EQ(copy.add(4, "Dora"), 0);
  EXPECT_GT(copy.pointer(), offset + std::stoul(rows.back())) << "the file counter passed the copy";

  // The target names the source table itself, in the same file, and the copy is refused.
  EXPECT_EQ(run_with_target(source, op::kCopy, in_file("school.tps", "PUPILS")), error::kAccessDenied)
      << "a table is never copied onto itself";
}

TEST_F(TableMaintenance, RenameWithinTheFileKeepsRecordNumbersAndRefusesAnExistingTarget) {
  Pupils pupils(in_file("school.tps", "PUPILS"));
  fill(pupils);
  Pupils taken(in_file("school.tps", "TAKEN"));
  taken.create_and_open();
  ASSERT_EQ(taken.run(op::kClose), 0);
  const std::vector<std::string> rows = contents(pupils);

  // "taken" matches the existing table TAKEN regardless of case, so the rename is refused and
  // PUPILS stays as it was.
  EXPECT_EQ(run_with_target(pupils, op::kRename, in_file("school.tps", "taken")), error::kAccessDenied);
  ASSERT_EQ(run_with_target(pupils, op::kRename, in_file("school.tps", "alumnos")), 0);
  ASSERT_EQ(pupils.run(op::kClose), 0);
  EXPECT_EQ(pupils.open(), error::kFileNotFound);

  Pupils renamed(in_file("school.tps", "ALUMNOS"));
  ASSERT_EQ(renamed.open(), 0);
  // Rows include record numbers, so equality shows that a rename within one file keeps every
  // record number.
  EXPECT_EQ(contents(renamed), rows);
}

TEST_F(TableMaintenance, WholeFileCopyAndRename) {
  Pupils pupils(dir_.file("pupils.tps"));
  fill(pupils);
  const std::vector<std::string> rows = contents(pupils);
  ASSERT_EQ(pupils.run(op::kClose), 0);

  ASSERT_EQ(run_with_target(pupils, op::kCopy, dir_.file("copy")), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_.file("copy.TPS"))) << "the default extension is added";
  ASSERT_EQ(run_with_target(pupils, op::kRename, dir_.file("moved.tps")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("pupils.tps")));
  for (const char* name : {"copy.TPS", "moved.tps"}) {
    Pupils other(dir_.file(name));
    ASSERT_EQ(other.open(), 0) << name;
    EXPECT_EQ(contents(other), rows) << name;
  }
}

// Renamed into another file, the table is written there and committed
// before it leaves its own file, name and records alike: whichever write of
// the rename fails, it is found under one of its names with every record,
// and a rename that ends well leaves it under the new name only.
TEST_F(TableMaintenance, RenameIntoAnotherFileKeepsTheTableWhicheverWriteFails) {
  os::MemoryFileSystem memory;
  // faulty passes every call through to memory. fail_once(write, n) makes the n-th write after
  // reset_counters fail.
  os::FaultFileSystem faulty(memory);
  ops_testing::run_on_thread_over(faulty, [&] {
    using ops_testing::thread_pupils;
    bool completed = false;
    // Each pass moves the failing write one step later. A pass is complete when the rename made
    // fewer writes than the index of the failing one, so the fault never fired.
    for (uint64_t failing = 1; !completed; ++failing) {
      // Each attempt gets its own directory, so files left behind by an earlier interrupted rename
      // cannot affect the next one.
      const std::string dir = "/try" + std::to_string(failing);
      ASSERT_EQ(memory.make_directory(dir), 0);
      auto target_file = thread_pupils(dir + "/archive.tps\\!OTHER");
      target_file->create_and_open();
      ASSERT_EQ(target_file->run(op::kClose), 0);
      auto source = thread_pupils(dir + "/school.tps\\!PUPILS");
      fill(*source);
      const std::vector<std::string> rows = contents(*source);

      faulty.reset_counters();
      faulty.fail_once(os::FaultFileSystem::Op::write, failing);
      const int renamed = run_with_target(*source, op::kRename, dir + "/archive.tps\\!MOVED");
      // This is read before clear_faults, while the write counter still reflects this rename.
      completed = faulty.writes() < failing;
      faulty.clear_faults();
      source->run(op::kClose);

      auto old_name = thread_pupils(dir + "/school.tps\\!PUPILS");
      auto new_name = thread_pupils(dir + "/archive.tps\\!MOVED");
      // Both opens are attempted: a failure after the target is committed but before the source is
      // removed can leave the table under both names.
      const bool under_old = old_name->open() == 0, under_new = new_name->open() == 0;
      EXPECT_TRUE(under_old || under_new) << "write " << failing << " failed: the table is lost";
      if (under_old) {
        EXPECT_EQ(contents(*old_name), rows) << "write " << failing;
      }
      if (under_new) {
        // Under the new name only the row count is compared, because each row starts with a record
        // number that the target file may assign anew.
        EXPECT_EQ(contents(*new_name).size(), rows.size()) << "write " << failing;
      }
      if (completed) {
        EXPECT_EQ(renamed, 0);
        EXPECT_FALSE(under_old);
        EXPECT_TRUE(under_new);
      }
      old_name->run(op::kClose);
      new_name->run(op::kClose);
    }
  });
}

}  // namespace
}  // namespace tps
