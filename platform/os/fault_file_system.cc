/*
 * Wraps another FileSystem so that tests can fail chosen operations, shorten chosen writes, alter
 * the data that reads return, refuse opens by path and simulate a crash. Every FaultFile handle
 * shares one Shared record with the FaultFileSystem, under a single mutex that holds the operation
 * counters, the fault settings, the live handles and one FileLog per path. Each write or
 * truncation that reaches the inner file is logged with the bytes it replaced until a flush of
 * that handle succeeds. On a power-loss crash, that log lets a random subset of the unflushed
 * changes be taken back. After any crash, all handles are dead and file operations fail until
 * revive().
 */
#include "platform/os/fault_file_system.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace os {

namespace {

using Op = FaultFileSystem::Op;

// One change made to a file since its last successful flush, with what it
// replaced, so that any subset of a file's changes can be taken back.
struct Change {
  // When true, `offset` holds the new length and `data` stays empty.
  bool truncation = false;
  uint64_t offset = 0;             // where a write starts, or a truncation's new length
  std::vector<uint8_t> data;       // the bytes a write stored
  uint64_t old_size = 0;           // file size before the change
  std::vector<uint8_t> old_bytes;  // bytes the change overwrote or cut, from `offset`
};

// Shared by every handle on the same path and by Shared::logs, so a rename or removal updates the
// path that open handles see.
struct FileLog {
  std::string path;  // current name; empty once the file was removed or replaced
  std::vector<Change> unflushed;
};

// `nth` counts operations of kind `op` from 1; a persistent fault also hits every later operation
// of that kind.
struct Fault {
  Op op;
  uint64_t nth;
  int error;
  bool persistent;
};

// Op values index Shared::counts.
constexpr int op_index(Op op) { return static_cast<int>(op); }

// Returns `file` to its last flushed state, then reapplies, in their order,
// the changes whose `keep` entry is true. Errors are ignored: there is
// nobody left to report them to.
void rewind(File& file, const std::vector<Change>& changes, const std::vector<bool>& keep) {
  // Undoing newest first restores each change's old size and bytes onto the state it left.
  // Example: a 4-byte write at 10 on a 12-byte file saves 2 old bytes, and a later truncation to 5
  // saves 9 bytes from offset 5 with old_size 14. The undo first regrows the file to 14 and
  // rewrites those 9 bytes, then cuts to 12 and rewrites 2 bytes at 10.
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    file.truncate(change->old_size);
    if (!change->old_bytes.empty()) file.write_at(change->offset, change->old_bytes.data(), change->old_bytes.size());
  }
  // Kept changes are then replayed oldest first on the flushed state. A kept write that followed a
  // dropped one still lands at its own offset.
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!keep[i]) continue;
    const Change& change = changes[i];
    if (change.truncation) {
      file.truncate(change.offset);
    } else {
      file.write_at(change.offset, change.data.data(), change.data.size());
    }
  }
  // Flushed so that the rewound contents count as on disk.
  file.flush();
}

class FaultFile;

}  // namespace

struct FaultFileSystem::Shared {
  explicit Shared(FileSystem& inner_system) : inner(inner_system) {}

  FileSystem& inner;
  std::mutex mutex;  // guards everything below and every call into handles
  // One counter per Op kind; each counts from 1 after a reset.
  uint64_t counts[3] = {};
  std::vector<Fault> faults;
  std::map<uint64_t, uint64_t> short_writes;  // write number -> bytes kept
  // Maps a path to the error that open returns for it, without touching the inner file system.
  std::map<std::string, int> open_faults;
  bool flush_failure_loses_data = false;
  // The pending crash; it goes back to default once it fires or when faults are cleared.
  CrashPlan plan;
  ReadAlteration alter_reads;
  bool down = false;
  std::map<std::string, std::shared_ptr<FileLog>> logs;  // by current path
  std::set<FaultFile*> files;                            // live handles

  // The error injected into the `nth` operation of kind `op`, or 0.
  int injected_error(Op op, uint64_t nth) const {
    // The first matching fault wins. A one-time fault at nth 3 fails only the third operation; a
    // persistent one fails the third and every later one.
    for (const Fault& fault : faults) {
      if (fault.op == op && (fault.nth == nth || (fault.persistent && nth > fault.nth))) return fault.error;
    }
    return 0;
  }

  std::shared_ptr<FileLog> log_for(const std::string& path) {
    // Created on first use; reopening a path shares the log that its other handles already hold.
    std::shared_ptr<FileLog>& log = logs[path];
    if (!log) log = std::make_shared<FileLog>(FileLog{path, {}});
    return log;
  }

  void detach_log(const std::string& path) {
    auto it = logs.find(path);
    if (it == logs.end()) return;
    // The path is cleared because handles still hold the log. A later revert without a handle then
    // skips it, instead of rewinding whatever file now has that name.
    it->second->path.clear();
    logs.erase(it);
  }

  // Takes back the changes of `log` not chosen by `keep`, through `through`
  // when given, else through a fresh handle of the file.
  void revert(FileLog& log, const std::vector<bool>& keep, File* through) {
    std::unique_ptr<File> opened;
    if (!through) {
      OpenMode mode{Access::read_write, Share::deny_none, Disposition::open_existing};
      // A removed file or a failed open leaves both the file and the log as they are.
      if (log.path.empty() || inner.open(log.path, mode, &opened) != 0) return;
      through = opened.get();
    }
    rewind(*through, log.unflushed, keep);
    // Emptied because the file now holds only the kept changes, and these count as flushed.
    log.unflushed.clear();
  }

  File* writable_handle_of(const FileLog& log);
  void crash(bool power_loss, uint64_t seed);
};

namespace {

// Forwards each call to the inner file under the shared mutex. Reads, writes, truncations and
// flushes are counted and checked for faults first, and changes that reach the inner file are
// logged to the path's FileLog.
class FaultFile final : public File {
 public:
  FaultFile(std::shared_ptr<FaultFileSystem::Shared> shared, std::shared_ptr<FileLog> log,
            std::unique_ptr<File> inner)
      : shared_(std::move(shared)), log_(std::move(log)), inner_(std::move(inner)), writable_(inner_->writable()) {
    shared_->files.insert(this);  // the caller holds the mutex
  }

  ~FaultFile() override {
    // Locked so that crash() and writable_handle_of never walk a handle that is being destroyed;
    // the inner file also closes under the lock.
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->files.erase(this);
    inner_.reset();
  }

  int64_t read_at(uint64_t offset, void* buffer, size_t length) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    // A handle killed by a crash fails with EIO. read_at and write_at negate the code, while
    // flush, truncate and the lock calls return it positive.
    if (!inner_) return -EIO;
    // Counted before the fault check, so an injected failure still uses up its number.
    const uint64_t nth = ++shared_->counts[op_index(Op::read)];
    if (int error = shared_->injected_error(Op::read, nth)) return -error;
    const int64_t got = inner_->read_at(offset, buffer, length);
    // The alteration sees only the bytes that were actually read.
    if (got > 0 && shared_->alter_reads)
      shared_->alter_reads(offset, std::span<uint8_t>(static_cast<uint8_t*>(buffer), size_t(got)));
    return got;
  }

  int64_t write_at(uint64_t offset, const void* buffer, size_t length) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    if (!inner_) return -EIO;
    const uint64_t nth = ++shared_->counts[op_index(Op::write)];
    // Copied because crash() resets the shared plan.
    const FaultFileSystem::CrashPlan plan = shared_->plan;
    // A planned crash takes priority over any fault injected for the same write number.
    if (plan.at_write == nth) {
      const uint64_t torn = torn_length(plan, offset, length);
      // The torn prefix is stored and logged before the crash, so a power loss may keep it or drop
      // it as a single change.
      if (torn) store(offset, buffer, torn);
      shared_->crash(plan.power_loss, plan.seed);
      return -EIO;
    }
    if (int error = shared_->injected_error(Op::write, nth)) return -error;
    auto shortened = shared_->short_writes.find(nth);
    // For example, a 100-byte write with 40 kept stores and reports 40 bytes.
    if (shortened != shared_->short_writes.end()) length = std::min<uint64_t>(length, shortened->second);
    return store(offset, buffer, length);
  }

  int flush() override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    if (!inner_) return EIO;
    const uint64_t nth = ++shared_->counts[op_index(Op::flush)];
    // After a failed flush, every later flush on this handle returns the same error without trying
    // again; it still counts.
    if (flush_error_) return flush_error_;
    if (int error = shared_->injected_error(Op::flush, nth)) {
      if (shared_->flush_failure_loses_data) {
        // All unflushed changes of the file are taken back, through a live writable handle if one
        // exists, else through a fresh open.
        shared_->revert(*log_, std::vector<bool>(log_->unflushed.size(), false), shared_->writable_handle_of(*log_));
      }
      return flush_error_ = error;
    }
    flush_error_ = inner_->flush();
    // Only a successful flush makes the logged changes durable.
    if (!flush_error_) log_->unflushed.clear();
    return flush_error_;
  }

  int64_t size() override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    return inner_ ? inner_->size() : -EIO;
  }

  int truncate(uint64_t length) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    if (!inner_) return EIO;
    // Truncations share the write numbering, so plans and faults for writes also hit them.
    const uint64_t nth = ++shared_->counts[op_index(Op::write)];
    if (shared_->plan.at_write == nth) {  // a truncation is never torn: it is lost whole
      shared_->crash(shared_->plan.power_loss, shared_->plan.seed);
      return EIO;
    }
    if (int error = shared_->injected_error(Op::write, nth)) return error;
    // A length of 0 records only the old size; the bytes being cut are read just below.
    Change change = capture(length, 0);
    change.truncation = true;
    if (change.old_size > length) change.old_bytes = read_bytes(length, change.old_size - length);
    int error = inner_->truncate(length);
    // Logged only when the inner truncation succeeded.
    if (!error) log_->unflushed.push_back(std::move(change));
    return error;
  }

  int try_lock(uint64_t offset, uint64_t length) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    return inner_ ? inner_->try_lock(offset, length) : EIO;
  }

  int unlock(uint64_t offset, uint64_t length) override {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    return inner_ ? inner_->unlock(offset, length) : EIO;
  }

  // Cached at construction, so the answer survives kill().
  bool writable() const override { return writable_; }

  // The machine went down: drop the inner handle with its locks and claims.
  void kill() { inner_.reset(); }
  bool alive() const { return inner_ != nullptr; }
  const FileLog* log() const { return log_.get(); }
  File* inner() { return inner_.get(); }

 private:
  static uint64_t torn_length(const FaultFileSystem::CrashPlan& plan, uint64_t offset, uint64_t length) {
    using Tear = FaultFileSystem::Tear;
    // Bytes: keeps `kept` bytes, capped by the write. Sectors: keeps whole sectors counted from
    // the one holding `offset`. With an offset 1.5 sectors in and kept 1, the end falls at 2
    // sectors, so half a sector survives. With kept 0, nothing survives.
    if (plan.tear == Tear::bytes) return std::min(plan.kept, length);
    if (plan.tear != Tear::sectors) return 0;
    const uint64_t first_sector = offset / FaultFileSystem::kSectorSize;
    const uint64_t end = (first_sector + plan.kept) * FaultFileSystem::kSectorSize;
    return end > offset ? std::min(end - offset, length) : 0;
  }

  std::vector<uint8_t> read_bytes(uint64_t offset, uint64_t length) {
    std::vector<uint8_t> bytes(length);
    // A zero length skips the read; a failed or short read shrinks the vector to what arrived.
    int64_t got = length ? inner_->read_at(offset, bytes.data(), length) : 0;
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }

  // A change record for a write of `length` bytes at `offset`.
  Change capture(uint64_t offset, uint64_t length) {
    Change change;
    change.offset = offset;
    int64_t size = inner_->size();
    change.old_size = size > 0 ? static_cast<uint64_t>(size) : 0;
    // Only the part of the write inside the old file is saved. Bytes past the old end need no
    // saving, because restoring old_size cuts them off.
    if (offset < change.old_size) change.old_bytes = read_bytes(offset, std::min(length, change.old_size - offset));
    return change;
  }

  // Writes through to the inner file and logs what reached it.
  int64_t store(uint64_t offset, const void* buffer, uint64_t length) {
    // Captured before writing, so the bytes read are the ones being replaced.
    Change change = capture(offset, length);
    int64_t written = inner_->write_at(offset, buffer, length);
    // Only bytes the inner file accepted are logged; a failed write logs nothing.
    if (written > 0) {
      const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
      change.data.assign(bytes, bytes + written);
      log_->unflushed.push_back(std::move(change));
    }
    return written;
  }

  std::shared_ptr<FaultFileSystem::Shared> shared_;
  std::shared_ptr<FileLog> log_;
  std::unique_ptr<File> inner_;
  bool writable_;
  int flush_error_ = 0;  // sticky, as File::flush requires
};

}  // namespace

// Returns the inner handle, so the revert neither takes the mutex again nor counts as a write. It
// returns nullptr when no live writable handle exists.
File* FaultFileSystem::Shared::writable_handle_of(const FileLog& log) {
  for (FaultFile* file : files) {
    if (file->alive() && file->writable() && file->log() == &log) return file->inner();
  }
  return nullptr;
}

void FaultFileSystem::Shared::crash(bool power_loss, uint64_t seed) {
  down = true;
  // Reset so that a planned crash fires only once.
  plan = CrashPlan{};
  for (FaultFile* file : files) file->kill();
  // Seeded, so the same seed over the same logs keeps the same changes.
  std::mt19937_64 random(seed);
  for (auto& [path, log] : logs) {
    if (power_loss && !log->unflushed.empty()) {
      std::vector<bool> keep;
      // Each change is kept or dropped by one random bit.
      for (size_t i = 0; i < log->unflushed.size(); ++i) keep.push_back(random() & 1);
      revert(*log, keep, nullptr);
    }
    log->unflushed.clear();  // what survived is on disk now
  }
}

FaultFileSystem::FaultFileSystem(FileSystem& inner) : shared_(std::make_shared<Shared>(inner)) {}
FaultFileSystem::~FaultFileSystem() = default;

int FaultFileSystem::open(const std::string& path, const OpenMode& mode, std::unique_ptr<File>* out) {
  std::unique_ptr<File> opened;
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    if (shared_->down) return EIO;
    auto fault = shared_->open_faults.find(path);
    // A refused path never reaches the inner file system.
    if (fault != shared_->open_faults.end()) return fault->second;
    std::unique_ptr<File> inner;
    if (int error = shared_->inner.open(path, mode, &inner)) return error;
    std::shared_ptr<FileLog> log = shared_->log_for(path);
    // Truncation on open counts as durable at once, like the creation of a file.
    if (mode.disposition == Disposition::create_always) log->unflushed.clear();
    opened = std::make_unique<FaultFile>(shared_, std::move(log), std::move(inner));
  }
  *out = std::move(opened);  // outside the lock: a handle replaced in *out takes it to close
  return 0;
}

int FaultFileSystem::remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  if (shared_->down) return EIO;
  int error = shared_->inner.remove(path);
  if (!error) shared_->detach_log(path);
  return error;
}

int FaultFileSystem::rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  if (shared_->down) return EIO;
  int error = shared_->inner.rename(from, to);
  // Renaming a path to itself must not detach its own log below.
  if (error || from == to) return error;
  // A file replaced at `to` loses its log.
  shared_->detach_log(to);
  std::vector<std::pair<std::string, std::shared_ptr<FileLog>>> moved;
  for (auto it = shared_->logs.begin(); it != shared_->logs.end();) {
    const std::string& path = it->first;
    // Moves the log of `from` and of every path beneath it as a directory. The added "/" keeps
    // "ab" from matching "a".
    if (path == from || path.compare(0, from.size() + 1, from + "/") == 0) {
      // For example, renaming "a" to "b" turns "a/x" into "b/x".
      moved.emplace_back(to + path.substr(from.size()), it->second);
      it = shared_->logs.erase(it);
    } else {
      ++it;
    }
  }
  // Reinserted after the walk, so that inserting cannot disturb the loop. Handles share these logs
  // and see the new paths.
  for (auto& [path, log] : moved) {
    log->path = path;
    shared_->logs[path] = log;
  }
  return 0;
}

bool FaultFileSystem::exists(const std::string& path) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return !shared_->down && shared_->inner.exists(path);
}

bool FaultFileSystem::is_directory(const std::string& path) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return !shared_->down && shared_->inner.is_directory(path);
}

std::vector<std::string> FaultFileSystem::list_directory(const std::string& path) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  if (shared_->down) return {};
  return shared_->inner.list_directory(path);
}

uint64_t FaultFileSystem::reads() const {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return shared_->counts[op_index(Op::read)];
}

uint64_t FaultFileSystem::writes() const {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return shared_->counts[op_index(Op::write)];
}

uint64_t FaultFileSystem::flushes() const {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return shared_->counts[op_index(Op::flush)];
}

void FaultFileSystem::reset_counters() {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  // Numbering restarts while the registered faults stay, so fault numbers then count from this
  // point.
  for (uint64_t& count : shared_->counts) count = 0;
}

void FaultFileSystem::fail_once(Op op, uint64_t nth, int error) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->faults.push_back({op, nth, error, false});
}

void FaultFileSystem::fail_from(Op op, uint64_t nth, int error) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->faults.push_back({op, nth, error, true});
}

void FaultFileSystem::set_flush_failure_loses_data(bool loses) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->flush_failure_loses_data = loses;
}

void FaultFileSystem::shorten_write(uint64_t nth, uint64_t kept) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  // A second call for the same write number replaces the first.
  shared_->short_writes[nth] = kept;
}

void FaultFileSystem::alter_reads(ReadAlteration alter) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->alter_reads = std::move(alter);
}

void FaultFileSystem::fail_open(const std::string& path, int error) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  // An error of 0 removes the path's open fault.
  if (error) {
    shared_->open_faults[path] = error;
  } else {
    shared_->open_faults.erase(path);
  }
}

void FaultFileSystem::clear_faults() {
  // Counters and the crashed state are left as they are.
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->faults.clear();
  shared_->short_writes.clear();
  shared_->open_faults.clear();
  shared_->flush_failure_loses_data = false;
  shared_->alter_reads = nullptr;
  shared_->plan = CrashPlan{};
}

void FaultFileSystem::plan_crash(const CrashPlan& plan) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  shared_->plan = plan;
}

void FaultFileSystem::crash_now(bool power_loss, uint64_t seed) {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  // Crashing while already down does nothing.
  if (!shared_->down) shared_->crash(power_loss, seed);
}

bool FaultFileSystem::crashed() const {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return shared_->down;
}

void FaultFileSystem::revive() {
  std::lock_guard<std::mutex> guard(shared_->mutex);
  // Handles killed by the crash stay dead, so files must be reopened.
  shared_->down = false;
}

}  // namespace os
