#include "platform/os/mapped_reads.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "platform/os/bus_error_guard.h"

namespace os {
namespace {

// True for the file systems where every process shares the kernel's one
// copy of a file's pages (`type` as statfs gives it).
bool shares_one_page_cache(int64_t type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<MappedReads> MappedReads::map(int fd) {
  struct statfs where {};
  if (fstatfs(fd, &where) != 0 || !shares_one_page_cache(int64_t(where.f_type))) return nullptr;
  void* base = mmap(nullptr, kMappedLength, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return nullptr;
  std::unique_ptr<MappedReads> mapped(new MappedReads(fd, static_cast<const char*>(base)));
  mapped->look_at_size();
  return mapped;
}

MappedReads::~MappedReads() {
  munmap(const_cast<char*>(base_), kMappedLength);
}

bool MappedReads::covers(uint64_t offset, size_t length) const {
  const uint64_t size = known_size_.load(std::memory_order_relaxed);
  return offset <= size && length <= size - offset;
}

void MappedReads::look_at_size() {
  struct stat info {};
  if (fstat(fd_, &info) != 0 || info.st_size < 0) return;
  const uint64_t size = uint64_t(info.st_size);
  known_size_.store(size < kMappedLength ? size : kMappedLength, std::memory_order_relaxed);
}

bool MappedReads::read(uint64_t offset, void* buffer, size_t length) {
  if (!covers(offset, length)) {
    if (offset >= kMappedLength || length > kMappedLength - offset) return false;
    look_at_size();
    if (!covers(offset, length)) return false;
  }
  if (copy_guarded(buffer, base_ + offset, length)) return true;
  look_at_size();  // the file was cut under the mapping
  return false;
}

void MappedReads::note_cut(uint64_t length) {
  if (length < known_size_.load(std::memory_order_relaxed))
    known_size_.store(length, std::memory_order_relaxed);
}

}  // namespace os
