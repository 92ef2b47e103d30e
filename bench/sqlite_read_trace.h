// Notes the reads SQLite makes of its files, as CountingFileSystem does for
// the engine, so that the same reads can be made again without SQLite
// (ReadReplay) and the two stores' reads weighed alike.
//
// The trace is a VFS that passes every call to the default one and notes
// each read of a file that has a name while it is on. A connection uses it
// when opened with `SqliteReadTrace::kVfsName`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/disk_limit.h"

namespace bench {

class SqliteReadTrace {
 public:
  static constexpr const char* kVfsName = "qv-read-trace";

  // Registers the VFS (once per process; later calls return the same
  // trace). nullptr when SQLite refuses it.
  static SqliteReadTrace* install();

  void record(bool on) { recording_ = on; }
  std::vector<DiskOperation> take_reads() { return std::exchange(reads_, {}); }
  // The path behind each handle number of the reads.
  const std::vector<std::string>& paths() const { return paths_; }

  // Called by the VFS.
  uint32_t handle_for(const char* path);
  void note_read(uint32_t handle, uint64_t offset, int length) {
    if (recording_) reads_.push_back({handle, offset, uint32_t(length)});
  }

 private:
  bool recording_ = false;
  std::vector<DiskOperation> reads_;
  std::vector<std::string> paths_;
};

// Whether the trace sees SQLite's reads: a small database made in
// `directory` (which must exist) is read back through it, then removed.
// Returns what is wrong; empty when the trace works.
std::string check_read_trace(const std::string& directory);

}  // namespace bench
