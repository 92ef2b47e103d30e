/*
 * Checks that replacing a file's contents is all or nothing. A shorter text leaves nothing of the
 * longer one, and the permissions stay. A write cut off by a size limit, or aimed into a directory
 * that does not exist, fails and keeps the earlier contents. A device or a symbolic link is
 * written through and is not swapped for a new file.
 */
#include "platform/os/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace {

using testing_support::read_file;

// Gives 0 when stat fails, so a mode check on a missing path sees no type or permission bits.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(ReplaceFile, ReplacesTheWholeFileOrLeavesTheEarlierOne) {
  testing_support::TempDir dir;
  const std::string path = dir.file("QVRUDP.INI");
  ASSERT_TRUE(os::replace_file(path, "[A]\nKey=long earlier value\n"));
  chmod(path.c_str(), 0600);
  ASSERT_TRUE(os::replace_file(path, "[A]\nKey=1\n"));
  EXPECT_EQ(read_file(path), "[A]\nKey=1\n") << "nothing of the longer file is left";
  EXPECT_EQ(mode_of(path) & 0777, 0600u) << "the permissions stay";

  // A disk that fills up part way through.
  bool cut;
  {
    // The 64-byte limit is above the 10 bytes already there but below the 1000 being written, so
    // the write fails part way.
    testing_support::FileSizeLimit full_disk(64);
    cut = os::replace_file(path, std::string(1000, 'x'));
  }
  EXPECT_FALSE(cut);
  EXPECT_EQ(read_file(path), "[A]\nKey=1\n");
  EXPECT_FALSE(os::replace_file(dir.file("no/such/dir/x"), "x"));
}

TEST(ReplaceFile, ADeviceOrALinkIsWrittenThroughAndNotReplaced) {
  ASSERT_TRUE(os::replace_file("/dev/null", "%PDF-1.4"));
  EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
  testing_support::TempDir dir;
  const std::string file = dir.file("sheet.pdf"), link = dir.file("latest.pdf");
  ASSERT_TRUE(os::replace_file(file, "old"));
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_TRUE(os::replace_file(link, "new"));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(file), "new");
}

}  // namespace
