// The disk's own limits, measured in the directory the stores use: what one
// durable flush costs, and how fast sequential writes reach the disk. Every
// commit of a crash-safe store is bounded below by its flushes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A 4 KiB probe file whose one block is overwritten and flushed with
// fdatasync (the flush call the engine's file system makes). The block
// exists before the first timed flush, so a flush moves data, not the
// file's size.
class FlushProbe {
 public:
  FlushProbe() = default;
  ~FlushProbe();
  FlushProbe(const FlushProbe&) = delete;
  FlushProbe& operator=(const FlushProbe&) = delete;

  // Creates the probe file in `directory`. Returns "" or the reason.
  std::string open(const std::string& directory);
  // One overwrite and flush. Returns its seconds, or a negative value on
  // failure (the reason in error()).
  double flush_once();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string error_;
  uint32_t flips_ = 0;
};

struct FlushCost {
  std::string error;
  uint32_t flushes = 0;
  double seconds = 0;  // for all of them
  double median_seconds = 0;
  double per_flush() const { return flushes ? seconds / flushes : 0; }
};

// `count` probe flushes in a row.
FlushCost measure_flush(const std::string& directory, uint32_t count);

struct WriteBandwidth {
  std::string error;
  uint64_t bytes = 0;
  double seconds = 0;  // the writes and the final flush
  double bytes_per_second() const { return seconds > 0 ? bytes / seconds : 0; }
};

// Writes `bytes` to a new file in 1 MiB pieces and flushes it once.
WriteBandwidth measure_sequential_write(const std::string& directory, uint64_t bytes);

// One write (length > 0) or flush (length 0) through the handle numbered
// `handle`, as a store did it; for ReadReplay, one read.
struct DiskOperation {
  uint32_t handle = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
};

// Files open by handle number, each opened the first time it is wanted and
// all closed with the table.
class HandleFiles {
 public:
  HandleFiles() = default;
  ~HandleFiles();
  HandleFiles(const HandleFiles&) = delete;
  HandleFiles& operator=(const HandleFiles&) = delete;

  // The descriptor of `handle`; -1 while none is open.
  int operator[](uint32_t handle) const { return handle < fds_.size() ? fds_[handle] : -1; }
  size_t size() const { return fds_.size(); }
  // Files `fd` (taking it over) under `handle`, which has none yet.
  void set(uint32_t handle, int fd);

 private:
  std::vector<int> fds_;
};

// The same disk work without the store: a store's writes (same handles,
// offsets and lengths) and flushes, in the same order, on copies of its
// files. What is left is what the disk charges for the work the store
// chose to do; the store's own time beyond it is its overhead.
class RawReplay {
 public:
  explicit RawReplay(std::string directory) : directory_(std::move(directory)) {}
  ~RawReplay();  // removes the copies

  // `paths[handle]` names the store's file behind each handle; a handle's
  // copy is made the first time it is written. Returns the seconds the
  // operations took, or a negative value on failure (the reason in error()).
  double run(const std::vector<DiskOperation>& operations, const std::vector<std::string>& paths);
  const std::string& error() const { return error_; }

 private:
  int copy_of(uint32_t handle, const std::vector<std::string>& paths);

  std::string directory_;
  HandleFiles files_;
  std::vector<std::string> copies_;
  std::vector<uint8_t> bytes_;
  std::string error_;
};

// A store's reads without the store: the same reads (handles, offsets and
// lengths, in the same order) straight from its files, each with one pread,
// their bytes first flushed from the processor's caches as they were before
// the store read them. What is left is what the reads the store chose to
// make cost by themselves (the system calls and the copies out of the page
// cache), before anything is done with the bytes.
//
// The same reads can also be made as copies out of a shared mapping of each
// file, made at the first read of it and kept for the replay's life, as a
// store reading through a mapping keeps its own: the first read of each
// stretch of the file then costs a page fault, and later ones a copy.
class ReadReplay {
 public:
  ReadReplay() = default;
  ~ReadReplay() { unmap_files(); }
  ReadReplay(const ReadReplay&) = delete;
  ReadReplay& operator=(const ReadReplay&) = delete;

  // `paths[handle]` names the file behind each handle, opened for reading
  // the first time it is read; a later replay naming another file for it
  // fails. Returns the seconds the reads took, or a
  // negative value on failure (the reason in error()).
  double run(const std::vector<DiskOperation>& reads, const std::vector<std::string>& paths);
  // The same through the mappings.
  double run_mapped(const std::vector<DiskOperation>& reads, const std::vector<std::string>& paths);
  const std::string& error() const { return error_; }

 private:
  struct Mapping {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
  };
  bool prepare(const std::vector<DiskOperation>& reads, const std::vector<std::string>& paths);
  void unmap_files();
  bool evict_from_processor_caches(const std::vector<DiskOperation>& reads);
  const uint8_t* mapped(const DiskOperation& read);

  HandleFiles files_;
  std::vector<std::string> opened_;  // the path of each handle's descriptor
  std::vector<Mapping> mappings_;
  std::vector<uint8_t> bytes_;
  std::string error_;
};

}  // namespace bench
