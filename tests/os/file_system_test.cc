// Behaviour every FileSystem must share: each scenario runs against the real
// file system (reading through mappings, and with every read a pread) and
// the memory file system, so tests built on the memory one see what a real
// disk would give.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/file_system.h"
#include "platform/os/memory_file_system.h"
#include "tests/support/support.h"

namespace {

using os::Access;
using os::Disposition;
using os::OpenMode;
using os::Share;

constexpr uint64_t kLockBase = uint64_t{1} << 31;  // where the engine's lock bytes start

// Defaults to no denial and to opening only a file that already exists.
OpenMode mode(Access access, Share share = Share::deny_none, Disposition disposition = Disposition::open_existing) {
  return OpenMode{access, share, disposition};
}
const OpenMode kReadOnly = mode(Access::read);
const OpenMode kReadWrite = mode(Access::read_write);
// open_always creates a missing file and keeps the contents of an existing one.
const OpenMode kCreate = mode(Access::read_write, Share::deny_none, Disposition::open_always);

// The parameter names the file system: "posix" reads through mappings, "posix_pread" uses the real
// one without them, and "memory" uses memory_.
class FileSystemTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Real file systems work under a new temporary directory given by absolute path; the memory one
  // uses a relative "root" directory made first.
  void SetUp() override {
    if (real()) {
      temp_ = std::make_unique<testing_support::TempDir>();
      fs_ =
          GetParam() == "posix" ? &os::real_file_system() : &os::real_file_system_without_mapping();
      root_ = temp_->path() + "/";
    } else {
      fs_ = &memory_;
      ASSERT_EQ(memory_.make_directory("root"), 0);
      root_ = "root/";
    }
  }

  // Both posix parameters use the real disk.
  bool real() const { return GetParam() != "memory"; }
  std::string path(const std::string& name) const { return root_ + name; }

  void make_directory(const std::string& name) {
    if (real()) {
      ASSERT_EQ(mkdir(path(name).c_str(), 0777), 0);
    } else {
      ASSERT_EQ(memory_.make_directory(path(name)), 0);
    }
  }

  // Gives only the open's error code; the handle is dropped on return, so nothing stays open to
  // affect later opens.
  int open_error(const std::string& name, const OpenMode& open_mode) {
    std::unique_ptr<os::File> file;
    return fs_->open(path(name), open_mode, &file);
  }

  // A failed open is recorded as a test failure and returns an empty pointer.
  std::unique_ptr<os::File> open(const std::string& name, const OpenMode& open_mode) {
    std::unique_ptr<os::File> file;
    int error = fs_->open(path(name), open_mode, &file);
    EXPECT_EQ(error, 0) << name;
    return file;
  }

  // Opens with open_always and writes from offset 0 without truncating, so writing a shorter text
  // over a longer file would keep the old tail.
  void write_file(const std::string& name, const std::string& text) {
    auto file = open(name, kCreate);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->write_at(0, text.data(), text.size()), static_cast<int64_t>(text.size()));
  }

  // Sizes the buffer from size() and reads it in one call; a short read fails the expectation.
  std::string read_all(os::File& file) {
    std::string text(static_cast<size_t>(file.size()), '\0');
    EXPECT_EQ(file.read_at(0, text.data(), text.size()), static_cast<int64_t>(text.size()));
    return text;
  }

  std::unique_ptr<testing_support::TempDir> temp_;
  os::MemoryFileSystem memory_;
  // Points at memory_ or at a real file system; the fixture does not own it.
  os::FileSystem* fs_ = nullptr;
  std::string root_;
};

TEST_P(FileSystemTest, OpenRefusalsReportTheCause) {
  write_file("file", "x");
  make_directory("dir");
  struct Case {
    const char* name;
    OpenMode mode;
    int error;
  } cases[] = {
      {"missing", kReadOnly, ENOENT},
      {"missing", kReadWrite, ENOENT},
      {"nodir/file", kReadOnly, ENOTDIR},
      {"nodir/file", kCreate, ENOTDIR},
      {"file/below", kCreate, ENOTDIR},
      {"dir", kReadOnly, EISDIR},
      {"dir", kReadWrite, EISDIR},
      {"file", mode(Access::read, Share::deny_none, Disposition::create_always), EINVAL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_error(c.name, c.mode), c.error) << c.name;
  }
  std::unique_ptr<os::File> file;
  // The empty path is given without root_, so it names no file at all.
  EXPECT_EQ(fs_->open("", kReadOnly, &file), ENOENT);
}

TEST_P(FileSystemTest, DispositionsCreateKeepOrTruncate) {
  EXPECT_EQ(open("new", kCreate)->size(), 0);
  EXPECT_TRUE(fs_->exists(path("new")));

  write_file("kept", "contents");
  EXPECT_EQ(read_all(*open("kept", kCreate)), "contents");
  EXPECT_EQ(read_all(*open("kept", kReadOnly)), "contents");

  write_file("cut", "contents");
  // The handle is dropped at once: only the truncation it caused is checked.
  open("cut", mode(Access::read_write, Share::deny_none, Disposition::create_always));
  EXPECT_EQ(open("cut", kReadOnly)->size(), 0);
}

TEST_P(FileSystemTest, ReadsAndWritesAtOffsets) {
  auto writer = open("f", kCreate);
  auto reader = open("f", kReadOnly);
  // The reader is opened before the write and still sees the new size, 15, through its own handle.
  ASSERT_EQ(writer->write_at(10, "hello", 5), 5);  // leaves a gap of zeros
  EXPECT_EQ(reader->size(), 15);

  char buffer[32];
  std::memset(buffer, 'z', sizeof buffer);
  // Asking for 32 bytes at offset 0 of a 15-byte file gives 15, and the buffer past them keeps its
  // 'z's.
  EXPECT_EQ(reader->read_at(0, buffer, sizeof buffer), 15) << "short count at end of file";
  EXPECT_EQ(std::string(buffer, 15), std::string(10, '\0') + "hello");
  EXPECT_EQ(reader->read_at(15, buffer, 4), 0);
  EXPECT_EQ(reader->read_at(1000, buffer, 4), 0);

  EXPECT_EQ(writer->truncate(12), 0);
  EXPECT_EQ(read_all(*reader), std::string(10, '\0') + "he");
  // Growing the file fills the new bytes with zeros.
  EXPECT_EQ(writer->truncate(14), 0);
  EXPECT_EQ(read_all(*reader), std::string(10, '\0') + "he" + std::string(2, '\0'));
  EXPECT_EQ(writer->flush(), 0);

  // write_at reports a failure as a negative errno, while truncate gives a positive one.
  EXPECT_EQ(reader->write_at(0, "x", 1), -EBADF);
  EXPECT_EQ(reader->truncate(0), EBADF);
  // Flushing a read-only handle is not an error.
  EXPECT_EQ(reader->flush(), 0);
  EXPECT_TRUE(writer->writable());
  EXPECT_FALSE(reader->writable());
}

// More pieces than one vectored call takes, of every small size and some
// empty, past the end: the file holds them joined, behind a gap of zeros.
TEST_P(FileSystemTest, PiecesAreWrittenJoined) {
  auto writer = open("f", kCreate);
  std::vector<std::vector<uint8_t>> bytes;
  std::string joined;
  for (int i = 0; i < 3000; ++i) {
    // Piece i has i % 7 bytes, so every seventh piece (i = 0, 7, 14, ...) is empty; for example i
    // = 8 gives one 'i'.
    bytes.emplace_back(size_t(i % 7), uint8_t('a' + i % 26));
    joined.append(bytes.back().begin(), bytes.back().end());
  }
  std::vector<std::span<const uint8_t>> pieces(bytes.begin(), bytes.end());
  // Written at offset 3, past the end of the new empty file; the result is the total byte count.
  ASSERT_EQ(writer->write_pieces(3, pieces), int64_t(joined.size()));
  EXPECT_EQ(read_all(*writer), std::string(3, '\0') + joined);

  auto reader = open("f", kReadOnly);
  // A read-only handle refuses the whole write with a negative EBADF.
  EXPECT_EQ(reader->write_pieces(0, pieces), -EBADF);
}

TEST_P(FileSystemTest, LocksExcludeOtherHandlesByAccess) {
  write_file("f", "");
  struct Case {
    const char* name;
    bool first_writable;
    uint64_t first_offset, first_length;
    bool second_writable;
    uint64_t second_offset, second_length;
    int second_result;
  } cases[] = {
      {"writers on the same byte", true, 1023, 1, true, 1023, 1, EAGAIN},
      {"writer range covers a byte", true, 0, 1023, true, 500, 1, EAGAIN},
      {"adjacent ranges", true, 0, 1023, true, 1023, 1, 0},
      {"read-only lock keeps a writer out", false, 7, 1, true, 7, 1, EAGAIN},
      {"writer keeps a read-only lock out", true, 7, 1, false, 0, 1023, EAGAIN},
      {"read-only locks share", false, 7, 1, false, 7, 1, 0},
  };
  // Each case opens new handles, which close at the end of the pass and release its locks, so the
  // cases do not affect each other.
  for (const Case& c : cases) {
    auto first = open("f", c.first_writable ? kReadWrite : kReadOnly);
    auto second = open("f", c.second_writable ? kReadWrite : kReadOnly);
    ASSERT_EQ(first->try_lock(kLockBase + c.first_offset, c.first_length), 0) << c.name;
    // Whether the locks conflict follows the access of each handle: read-only handles share a
    // byte, while a writer excludes any other handle; the adjacent case does not overlap because
    // the first range covers 0 to 1022 and the second starts at 1023.
    EXPECT_EQ(second->try_lock(kLockBase + c.second_offset, c.second_length), c.second_result) << c.name;
  }
}

TEST_P(FileSystemTest, LockRangesAreReleasedPieceByPieceAndOnClose) {
  write_file("f", "");
  auto holder = open("f", kReadWrite);
  auto other = open("f", kReadWrite);
  ASSERT_EQ(holder->try_lock(kLockBase, 1023), 0);
  // A handle may lock bytes it already holds.
  EXPECT_EQ(holder->try_lock(kLockBase + 5, 1), 0) << "a handle never blocks itself";

  // Unlocking one byte inside the held range frees just that byte and leaves the bytes on both
  // sides locked.
  ASSERT_EQ(holder->unlock(kLockBase + 100, 1), 0);
  EXPECT_EQ(other->try_lock(kLockBase + 100, 1), 0);
  EXPECT_EQ(other->try_lock(kLockBase + 99, 1), EAGAIN) << "the rest of the range stays locked";
  EXPECT_EQ(other->try_lock(kLockBase + 101, 1), EAGAIN);
  EXPECT_EQ(holder->unlock(kLockBase + 5000, 1), 0) << "unlocking bytes not held";

  // Closing the holder releases everything it still held.
  holder.reset();
  EXPECT_EQ(other->try_lock(kLockBase, 1023), 0);
}

TEST_P(FileSystemTest, LockRangesMustBeNonEmptyAndBelowTheReservedBytes) {
  write_file("f", "");
  auto file = open("f", kReadWrite);
  // Zero-length ranges are refused for both locking and unlocking.
  EXPECT_EQ(file->try_lock(kLockBase, 0), EINVAL);
  EXPECT_EQ(file->try_lock(os::kReservedLockOffset, 1), EINVAL);
  // A two-byte range starting just below kReservedLockOffset reaches it, so it is refused, while
  // the one-byte range below is accepted.
  EXPECT_EQ(file->try_lock(os::kReservedLockOffset - 1, 2), EINVAL);
  // An end past UINT64_MAX is refused rather than wrapping around.
  EXPECT_EQ(file->try_lock(UINT64_MAX, 2), EINVAL);
  EXPECT_EQ(file->unlock(kLockBase, 0), EINVAL);
  EXPECT_EQ(file->try_lock(os::kReservedLockOffset - 1, 1), 0);
}

TEST_P(FileSystemTest, SharingModesRefuseConflictingOpens) {
  write_file("f", "");
  struct Case {
    OpenMode first;
    OpenMode second;
    bool second_opens;
  } cases[] = {
      {kReadWrite, kReadWrite, true},
      {mode(Access::read_write, Share::deny_write), kReadOnly, true},
      {mode(Access::read_write, Share::deny_write), kReadWrite, false},
      {kReadWrite, mode(Access::read, Share::deny_write), false},
      {kReadOnly, mode(Access::read, Share::deny_write), true},
      {mode(Access::read, Share::deny_write), mode(Access::read, Share::deny_write), true},
      {mode(Access::read, Share::deny_all), kReadOnly, false},
      {kReadOnly, mode(Access::read, Share::deny_all), false},
      {mode(Access::read_write, Share::deny_read), kReadOnly, false},
      {kReadOnly, mode(Access::read_write, Share::deny_read), false},
  };
  // Counts the cases so a failure names the one that failed.
  int index = 0;
  for (const Case& c : cases) {
    auto first = open("f", c.first);
    int error = open_error("f", c.second);
    // The second open is refused if its access is one the first handle denies, or if its denial
    // covers access the first already holds; for example kReadWrite first and read with deny_write
    // second fails, because a writer is already open.
    EXPECT_EQ(error, c.second_opens ? 0 : os::kSharingViolation) << "case " << index;
    ++index;
  }
}

TEST_P(FileSystemTest, ClosingTheDenyingHandleLiftsTheDenial) {
  write_file("f", "data");
  auto exclusive = open("f", mode(Access::read_write, Share::deny_write));
  EXPECT_EQ(open_error("f", mode(Access::read_write, Share::deny_none, Disposition::create_always)),
            os::kSharingViolation);
  // The refused open left the file whole.
  EXPECT_EQ(read_all(*exclusive), "data") << "a refused create_always truncates nothing";
  exclusive.reset();
  // With the denying handle closed, a read-write open succeeds.
  EXPECT_EQ(open_error("f", kReadWrite), 0);
}

TEST_P(FileSystemTest, DirectoryQueriesAndChanges) {
  make_directory("d");
  write_file("d/b", "B");
  write_file("d/a", "A");
  make_directory("d/sub");
  // The names come back sorted, whatever order the entries were made in, and a missing directory
  // gives an empty list rather than an error.
  EXPECT_EQ(fs_->list_directory(path("d")), (std::vector<std::string>{"a", "b", "sub"}));
  EXPECT_TRUE(fs_->list_directory(path("nowhere")).empty());
  EXPECT_TRUE(fs_->is_directory(path("d")));
  EXPECT_FALSE(fs_->is_directory(path("d/a")));
  EXPECT_TRUE(fs_->exists(path("d/a")));
  EXPECT_FALSE(fs_->exists(path("d/c")));

  // Renaming onto an existing file replaces it.
  EXPECT_EQ(fs_->rename(path("d/a"), path("d/b")), 0) << "rename replaces the target";
  EXPECT_EQ(read_all(*open("d/b", kReadOnly)), "A");
  EXPECT_FALSE(fs_->exists(path("d/a")));
  EXPECT_EQ(fs_->rename(path("d/a"), path("d/c")), ENOENT);
  EXPECT_EQ(fs_->rename(path("d/b"), path("nodir/c")), ENOTDIR);

  auto still_open = open("d/b", kReadOnly);
  EXPECT_EQ(fs_->remove(path("d/b")), 0);
  EXPECT_FALSE(fs_->exists(path("d/b")));
  // An open handle still reads the data after its file is removed.
  EXPECT_EQ(read_all(*still_open), "A") << "an open handle keeps the removed file's data";
  EXPECT_EQ(fs_->remove(path("d/b")), ENOENT);
  EXPECT_EQ(fs_->remove(path("nodir/b")), ENOTDIR);
  // A directory is removed only once it is empty.
  EXPECT_EQ(fs_->remove(path("d")), ENOTEMPTY);
  EXPECT_EQ(fs_->remove(path("d/sub")), 0);
  EXPECT_EQ(fs_->remove(path("d")), 0);
  EXPECT_FALSE(fs_->exists(path("d")));
}

// The parameter string becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(EveryFileSystem, FileSystemTest,
                         ::testing::Values("posix", "posix_pread", "memory"),
                         [](const auto& info) { return info.param; });

}  // namespace
