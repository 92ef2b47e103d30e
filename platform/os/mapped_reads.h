// Reads of one open file served from a read-only shared mapping of it.
//
// On a local file system every process reads and writes one copy of a
// file's pages, the kernel's page cache, and a shared mapping shows that
// copy: a read through the mapping sees every completed write of any handle
// of any process, as pread does, without a system call. Where that does not
// hold (network file systems, whose clients keep copies of their own), no
// mapping is made and every read stays a pread.
//
// The mapping covers the file's first kMappedLength bytes whatever its size.
// A read is served from it when it lies within the size last seen; one that
// goes further looks at the file's size again first (the file may have
// grown). A file another handle has cut since raises a bus error on the
// pages past its new end: the copy is abandoned and the caller reads with
// pread, which gives the short count. Only within the page where the cut
// file now ends do the cut bytes read as zeros instead; stations cut a file
// only under the writer lock and never read past the end their header
// names, so that is never seen by a station keeping to the lock protocol.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace os {

class MappedReads {
 public:
  static constexpr uint64_t kMappedLength = uint64_t{1} << 31;

  // The mapping of the file open on `fd`, or null when the file lies on a
  // file system whose clients may keep copies of their own, or when the
  // mapping cannot be made: the caller then reads with pread.
  static std::unique_ptr<MappedReads> map(int fd);
  ~MappedReads();
  MappedReads(const MappedReads&) = delete;
  MappedReads& operator=(const MappedReads&) = delete;

  // Copies bytes [offset, offset + length) into `buffer` and returns true;
  // false, with `buffer` in an unknown state, when the range is not wholly
  // inside the file as far as the mapping can tell: the caller then reads
  // with pread.
  bool read(uint64_t offset, void* buffer, size_t length);

  // This handle cut the file to `length` bytes.
  void note_cut(uint64_t length);

 private:
  MappedReads(int fd, const char* base) : fd_(fd), base_(base) {}
  bool covers(uint64_t offset, size_t length) const;
  void look_at_size();

  int fd_;
  const char* base_;
  // The file's size as last seen: it only grows between looks, except
  // through a cut (see above). Atomic: like pread, a handle's reads may
  // come from any thread.
  std::atomic<uint64_t> known_size_{0};
};

}  // namespace os
