/*
 * Measures the disk's own limits and replays recorded disk work without the store. FlushProbe and
 * measure_flush time single 4 KiB overwrite-and-fdatasync cycles, and measure_sequential_write
 * times 1 MiB pieces plus one closing fdatasync. RawReplay copies each store file once and syncs
 * the copy, then times the logged writes and flushes against those copies. ReadReplay opens the
 * store's own files read-only, flushes the read ranges from the processor caches, and then times
 * either one pread per read or memcpys from mappings it keeps. All untimed setup runs before the
 * clock starts, and each class keeps its latest failure text in error_.
 */
#include "bench/disk_limit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/probe_io.h"
#include "bench/samples.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The probe file's whole size and the size of each overwrite.
constexpr size_t kFlushBlock = 4096;
// The last piece of a sequential write may be shorter.
constexpr size_t kWritePiece = 1 << 20;

}  // namespace

FlushProbe::~FlushProbe() {
  // The file is removed whenever the descriptor opened, even when preparing it then failed.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

std::string FlushProbe::open(const std::string& directory) {
  path_ = directory + "/flush-probe";
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return error_ = os_failure("open flush probe");
  std::vector<uint8_t> block(kFlushBlock, 0x5A);
  // The block is written and synced once here, so timed flushes never grow the file.
  if (!write_fully(fd_, block.data(), block.size(), 0) || ::fdatasync(fd_) != 0) {
    error_ = os_failure("prepare flush probe");
  }
  return error_;
}

double FlushProbe::flush_once() {
  // A failed open or any earlier failure blocks every later probe.
  if (fd_ < 0 || !error_.empty()) return -1;
  // The byte runs 1, 2, ... 255, 0, 1, so two flushes in a row never write the same bytes.
  std::vector<uint8_t> block(kFlushBlock, uint8_t(++flips_));  // new bytes each time
  Clock::time_point start = Clock::now();
  if (!write_fully(fd_, block.data(), block.size(), 0) || ::fdatasync(fd_) != 0) {
    error_ = os_failure("write and flush");
    return -1;
  }
  return seconds_since(start);
}

FlushCost measure_flush(const std::string& directory, uint32_t count) {
  FlushCost cost;
  FlushProbe probe;
  cost.error = probe.open(directory);
  std::vector<double> samples;
  samples.reserve(count);
  // Stops at the first failure; flushes then counts only the successful samples, and seconds is
  // their sum.
  for (uint32_t i = 0; i < count && cost.error.empty(); ++i) {
    double seconds = probe.flush_once();
    if (seconds < 0) {
      cost.error = probe.error();
    } else {
      samples.push_back(seconds);
      cost.seconds += seconds;
    }
  }
  cost.flushes = uint32_t(samples.size());
  cost.median_seconds = median(samples);
  return cost;
}

WriteBandwidth measure_sequential_write(const std::string& directory, uint64_t bytes) {
  WriteBandwidth bandwidth;
  std::string path = directory + "/write-probe";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    bandwidth.error = os_failure("open write probe");
    return bandwidth;
  }
  std::vector<uint8_t> piece(kWritePiece);
  // A varying byte pattern, i*131+7 truncated to a byte: byte 0 is 7, byte 1 is 138.
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = uint8_t(i * 131 + 7);
  Clock::time_point start = Clock::now();
  uint64_t offset = 0;
  while (offset < bytes && bandwidth.error.empty()) {
    size_t length = size_t(std::min<uint64_t>(kWritePiece, bytes - offset));
    // The loop ends at the first failed write.
    if (!write_fully(fd, piece.data(), length, offset)) bandwidth.error = os_failure("write");
    offset += length;
  }
  // The single fdatasync falls inside the timing, so the bandwidth includes making the data
  // durable.
  if (bandwidth.error.empty() && ::fdatasync(fd) != 0) bandwidth.error = os_failure("flush");
  bandwidth.seconds = seconds_since(start);
  bandwidth.bytes = offset;
  ::close(fd);
  ::unlink(path.c_str());
  return bandwidth;
}

HandleFiles::~HandleFiles() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void HandleFiles::set(uint32_t handle, int fd) {
  // Gaps are filled with -1: set(3, fd) on an empty table gives {-1, -1, -1, fd}.
  if (fds_.size() <= handle) fds_.resize(handle + 1, -1);
  fds_[handle] = fd;
}

RawReplay::~RawReplay() {
  for (const std::string& path : copies_) ::unlink(path.c_str());
}

int RawReplay::copy_of(uint32_t handle, const std::vector<std::string>& paths) {
  // operator[] gives -1 for a handle beyond the table, so this also serves handles never seen.
  if (files_[handle] >= 0) return files_[handle];
  if (handle >= paths.size()) {
    error_ = "no file for handle " + std::to_string(handle);
    return -1;
  }
  const std::string copy = directory_ + "/replay-" + std::to_string(handle);
  std::error_code failed;
  // Overwriting replaces a copy left in the directory by an earlier replay.
  std::filesystem::copy_file(paths[handle], copy, std::filesystem::copy_options::overwrite_existing, failed);
  if (failed) {
    error_ = "copy " + paths[handle] + ": " + failed.message();
    return -1;
  }
  // Listed before the open, so the destructor unlinks the copy even if opening it fails.
  copies_.push_back(copy);
  // The copy reaches the disk before any timed flush.
  const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error_ = os_failure("open copy");
    return -1;
  }
  // Filed before the fsync, so HandleFiles closes the descriptor even when the sync fails.
  files_.set(handle, fd);
  if (::fsync(fd) != 0) {
    error_ = os_failure("flush copy");
    return -1;
  }
  return fd;
}

double RawReplay::run(const std::vector<DiskOperation>& operations, const std::vector<std::string>& paths) {
  // Every copy is made, and the buffer sized to the longest write, before the clock starts; a
  // flush (length 0) also needs its handle's copy.
  for (const DiskOperation& op : operations) {
    if (copy_of(op.handle, paths) < 0) return -1;
    if (op.length > bytes_.size()) bytes_.resize(op.length, 0xA5);
  }
  const Clock::time_point start = Clock::now();
  for (const DiskOperation& op : operations) {
    const int fd = files_[op.handle];
    // Length 0 marks a flush; any other length writes that many bytes of the filler at the
    // recorded offset.
    const bool done = op.length ? write_fully(fd, bytes_.data(), op.length, op.offset) : ::fdatasync(fd) == 0;
    if (!done) {
      error_ = os_failure(op.length ? "write" : "flush");
      return -1;
    }
  }
  return seconds_since(start);
}

// The store met the bytes it read in the page cache, not in the processor's
// caches, which its reads have just filled: the lines each read covers are
// flushed from them first, through a mapping of just that read's pages
// (nothing else is disturbed, and the store's peak memory stays its own).
bool ReadReplay::evict_from_processor_caches(const std::vector<DiskOperation>& reads) {
#if defined(__SSE2__)
  // A page size of 4096 is assumed when rounding offsets for mmap.
  constexpr uint64_t kPage = 4096;
  std::vector<uint64_t> sizes(files_.size(), 0);
  for (uint32_t handle = 0; handle < files_.size(); ++handle)
    if (files_[handle] >= 0)
      sizes[handle] = uint64_t(std::max<off_t>(0, ::lseek(files_[handle], 0, SEEK_END)));
  for (const DiskOperation& op : reads) {
    // A mapping must not reach past the end of the file.
    const uint64_t end = std::min<uint64_t>(op.offset + op.length, sizes[op.handle]);
    // Skips reads that are empty or lie wholly past the end of the file.
    if (end <= op.offset) continue;
    // mmap needs a page-aligned offset: a read at 5000 for 100 bytes maps from 4096, and span =
    // 5100 - 4096 = 1004.
    const uint64_t first = op.offset & ~(kPage - 1);
    const size_t span = size_t(end - first);
    void* mapped = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, files_[op.handle], off_t(first));
    if (mapped == MAP_FAILED) {
      error_ = os_failure("map");
      return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    // Steps over 64-byte cache lines, starting at the line holding the read's first byte: 5000
    // rounds down to 4992.
    for (uint64_t at = op.offset & ~uint64_t(63); at < end; at += 64)
      _mm_clflush(bytes + (at - first));
    ::munmap(mapped, span);
  }
  // Orders every clflush before the timed reads that follow.
  _mm_mfence();
#else
  (void)reads;  // left in the caches: the replay then shows a lower bound
#endif
  return true;
}

void ReadReplay::unmap_files() {
  for (const Mapping& mapping : mappings_)
    if (mapping.bytes) ::munmap(const_cast<uint8_t*>(mapping.bytes), mapping.length);
  mappings_.clear();
}

bool ReadReplay::prepare(const std::vector<DiskOperation>& reads,
                         const std::vector<std::string>& paths) {
  for (const DiskOperation& op : reads) {
    if (op.handle >= paths.size()) {
      error_ = "no file for handle " + std::to_string(op.handle);
      return false;
    }
    if (files_[op.handle] < 0) {
      // As the engine opens them: reads that do not stamp the access time,
      // where the owner may ask for that.
      int fd = ::open(paths[op.handle].c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
      // O_NOATIME fails with EPERM when the caller does not own the file; the file is then opened
      // without it.
      if (fd < 0 && errno == EPERM) fd = ::open(paths[op.handle].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        error_ = os_failure(("open " + paths[op.handle]).c_str());
        return false;
      }
      files_.set(op.handle, fd);
      // opened_ grows alongside files_, so the path check below always finds an entry for an open
      // handle.
      if (opened_.size() <= op.handle) opened_.resize(op.handle + 1);
      opened_[op.handle] = paths[op.handle];
    } else if (opened_[op.handle] != paths[op.handle]) {
      // Descriptors and mappings are kept by handle across replays.
      error_ = "handle " + std::to_string(op.handle) + " names another file than before";
      return false;
    }
    // One shared buffer sized to the longest read.
    if (op.length > bytes_.size()) bytes_.resize(op.length);
  }
  return evict_from_processor_caches(reads);
}

double ReadReplay::run(const std::vector<DiskOperation>& reads,
                       const std::vector<std::string>& paths) {
  // Opening files and cache eviction stay outside the timing.
  if (!prepare(reads, paths)) return -1;
  const Clock::time_point start = Clock::now();
  for (const DiskOperation& op : reads) {
    // Only a negative result fails; a short read near the end of the file passes.
    if (::pread(files_[op.handle], bytes_.data(), op.length, off_t(op.offset)) < 0) {
      error_ = os_failure("read");
      return -1;
    }
  }
  return seconds_since(start);
}

// The mapping of the file `read` comes from, made at its first read over the
// file as long as it then is; nullptr (the reason in error()) when the read
// lies beyond it or no mapping can be made.
const uint8_t* ReadReplay::mapped(const DiskOperation& read) {
  // One mapping per handle, made once and kept until unmap_files.
  if (mappings_.size() <= read.handle) mappings_.resize(read.handle + 1);
  Mapping& mapping = mappings_[read.handle];
  if (!mapping.bytes) {
    const off_t size = ::lseek(files_[read.handle], 0, SEEK_END);
    // A zero-length file cannot be mapped, and a failed lseek lands here too.
    if (size <= 0) {
      error_ = "an empty file to map";
      return nullptr;
    }
    void* bytes = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, files_[read.handle], 0);
    if (bytes == MAP_FAILED) {
      error_ = os_failure("map");
      return nullptr;
    }
    mapping = {static_cast<const uint8_t*>(bytes), size_t(size)};
  }
  // offset is tested first so that length - offset cannot wrap: with length 8192, offset 8000 and
  // a read of 300, 300 > 192 rejects it.
  if (read.offset > mapping.length || read.length > mapping.length - read.offset) {
    error_ = "a read beyond the mapped file";
    return nullptr;
  }
  return mapping.bytes + read.offset;
}

double ReadReplay::run_mapped(const std::vector<DiskOperation>& reads,
                              const std::vector<std::string>& paths) {
  if (!prepare(reads, paths)) return -1;
  // Mapping a file is not a read: it is done before the timing.
  std::vector<const uint8_t*> sources;
  sources.reserve(reads.size());
  for (const DiskOperation& op : reads) {
    // mmap only reserves the pages; their faults come in the timed copies below.
    sources.push_back(mapped(op));
    if (!sources.back()) return -1;
  }
  const Clock::time_point start = Clock::now();
  // Every read copies into the same buffer; only the cost of getting the bytes is timed.
  for (size_t i = 0; i < reads.size(); ++i) std::memcpy(bytes_.data(), sources[i], reads[i].length);
  return seconds_since(start);
}

}  // namespace bench
