/*
 * Wraps SQLite's default VFS in one registered under SqliteReadTrace::kVfsName. Its files pass
 * every I/O call on to the default VFS's file, except reads, which are first noted in the single
 * trace object when the file was opened with a name. install() must run before any connection asks
 * for that VFS, because traced_open and traced_read go through the globals it sets. Each
 * TracedFile has the default VFS's file placed right behind it in the same block, so szOsFile is
 * the sum of both sizes. check_read_trace drives the whole path once to confirm the reads are
 * seen.
 */
#include "bench/sqlite_read_trace.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace bench {

namespace {

// Set by install() before registration; every passed-on call goes to this VFS with its own
// pointer.
sqlite3_vfs* real_vfs = nullptr;
// The one trace, set by the first successful install(); traced_open and traced_read use it without
// checking it.
SqliteReadTrace* trace = nullptr;

// A file of the trace: the default VFS's file lives right behind it.
struct TracedFile {
  // First member, so the sqlite3_file* SQLite hands back can be cast to TracedFile*; its pMethods
  // is the table SQLite calls.
  sqlite3_file base;
  sqlite3_file* real;
  // Position of the file's path in the trace's paths; 0 for a file without a name, which `named`
  // tells apart from the first path.
  uint32_t handle;
  bool named;
};

sqlite3_file* real_of(sqlite3_file* file) {
  return reinterpret_cast<TracedFile*>(file)->real;
}

int traced_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const auto* traced = reinterpret_cast<TracedFile*>(file);
  // The read is noted before it is made, so a failing or short read is still noted with the amount
  // asked for.
  if (traced->named) trace->note_read(traced->handle, uint64_t(offset), amount);
  return traced->real->pMethods->xRead(traced->real, buffer, amount, offset);
}

// Every other call goes straight to the default VFS's file.
template <auto Method>
struct PassOn;
// Deduces the result and argument types from the member pointer, so one template forwards every io
// method whatever its signature.
template <typename Result, typename... Args,
          Result (*sqlite3_io_methods::*Method)(sqlite3_file*, Args...)>
struct PassOn<Method> {
  static Result call(sqlite3_file* file, Args... args) {
    sqlite3_file* real = real_of(file);
    return (real->pMethods->*Method)(real, args...);
  }
};

// The default VFS's files are version 3 (shared memory and memory maps).
const sqlite3_io_methods traced_methods = {
    3,
    PassOn<&sqlite3_io_methods::xClose>::call,
    traced_read,
    PassOn<&sqlite3_io_methods::xWrite>::call,
    PassOn<&sqlite3_io_methods::xTruncate>::call,
    PassOn<&sqlite3_io_methods::xSync>::call,
    PassOn<&sqlite3_io_methods::xFileSize>::call,
    PassOn<&sqlite3_io_methods::xLock>::call,
    PassOn<&sqlite3_io_methods::xUnlock>::call,
    PassOn<&sqlite3_io_methods::xCheckReservedLock>::call,
    PassOn<&sqlite3_io_methods::xFileControl>::call,
    PassOn<&sqlite3_io_methods::xSectorSize>::call,
    PassOn<&sqlite3_io_methods::xDeviceCharacteristics>::call,
    PassOn<&sqlite3_io_methods::xShmMap>::call,
    PassOn<&sqlite3_io_methods::xShmLock>::call,
    PassOn<&sqlite3_io_methods::xShmBarrier>::call,
    PassOn<&sqlite3_io_methods::xShmUnmap>::call,
    PassOn<&sqlite3_io_methods::xFetch>::call,
    PassOn<&sqlite3_io_methods::xUnfetch>::call,
};

int traced_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* traced = reinterpret_cast<TracedFile*>(file);
  // The block after the TracedFile is the default VFS's file, inside the szOsFile bytes install()
  // asked for.
  traced->real = reinterpret_cast<sqlite3_file*>(traced + 1);
  traced->named = name != nullptr;
  // handle_for matches by path text, so a file opened again gets the handle it had before.
  traced->handle = name ? trace->handle_for(name) : 0;
  const int rc = real_vfs->xOpen(real_vfs, name, traced->real, flags, out_flags);
  const sqlite3_io_methods* real_methods = traced->real->pMethods;
  // A version below 3 lacks the shared-memory and fetch entries traced_methods forwards, so the
  // file is closed and the open refused.
  if (real_methods && real_methods->iVersion < 3) {
    // Not the kind of file this trace passes calls to.
    real_methods->xClose(traced->real);
    traced->base.pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  // Left null when the default VFS set no methods, so SQLite has no table to call back into for
  // this file.
  traced->base.pMethods = real_methods ? &traced_methods : nullptr;
  return rc;
}

// The VFS's own calls, passed on with the default VFS as theirs.
template <auto Method>
struct PassOnVfs;
template <typename Result, typename... Args, Result (*sqlite3_vfs::*Method)(sqlite3_vfs*, Args...)>
struct PassOnVfs<Method> {
  // The VFS pointer SQLite passes is dropped, so the default VFS sees its own.
  static Result call(sqlite3_vfs*, Args... args) { return (real_vfs->*Method)(real_vfs, args...); }
};

}  // namespace

// Handles are positions in paths_: the first path is 0, a second distinct path 1, and the first
// path again 0.
uint32_t SqliteReadTrace::handle_for(const char* path) {
  const auto known = std::find(paths_.begin(), paths_.end(), path);
  if (known != paths_.end()) return uint32_t(known - paths_.begin());
  paths_.emplace_back(path);
  return uint32_t(paths_.size() - 1);
}

SqliteReadTrace* SqliteReadTrace::install() {
  if (trace) return trace;
  real_vfs = sqlite3_vfs_find(nullptr);
  // Version 2 is needed because xCurrentTimeInt64 is copied from it below.
  if (!real_vfs || real_vfs->iVersion < 2) return nullptr;
  // Static because SQLite keeps the pointer after registration.
  static sqlite3_vfs vfs{};
  vfs.iVersion = 2;
  vfs.szOsFile = int(sizeof(TracedFile)) + real_vfs->szOsFile;
  vfs.mxPathname = real_vfs->mxPathname;
  vfs.zName = kVfsName;
  vfs.xOpen = traced_open;
  vfs.xDelete = PassOnVfs<&sqlite3_vfs::xDelete>::call;
  vfs.xAccess = PassOnVfs<&sqlite3_vfs::xAccess>::call;
  vfs.xFullPathname = PassOnVfs<&sqlite3_vfs::xFullPathname>::call;
  vfs.xRandomness = PassOnVfs<&sqlite3_vfs::xRandomness>::call;
  vfs.xSleep = PassOnVfs<&sqlite3_vfs::xSleep>::call;
  vfs.xCurrentTime = PassOnVfs<&sqlite3_vfs::xCurrentTime>::call;
  vfs.xGetLastError = PassOnVfs<&sqlite3_vfs::xGetLastError>::call;
  vfs.xCurrentTimeInt64 = PassOnVfs<&sqlite3_vfs::xCurrentTimeInt64>::call;
  static SqliteReadTrace the_trace;
  trace = &the_trace;
  // The 0 leaves the default VFS as it is; connections choose this one by name. On failure the
  // next call tries again.
  if (sqlite3_vfs_register(&vfs, 0) != SQLITE_OK) trace = nullptr;
  return trace;
}

std::string check_read_trace(const std::string& directory) {
  SqliteReadTrace* const trace = SqliteReadTrace::install();
  if (!trace) return "SQLite refused the read trace's VFS";
  const std::filesystem::path file = std::filesystem::path(directory) / "read-trace-check.db";
  // Removes a leftover file so the CREATE TABLE below starts on an empty database.
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  // Made through the default VFS, so none of its reads reach the trace.
  const bool made = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr,
                                 nullptr) == SQLITE_OK;
  sqlite3_close(db);
  db = nullptr;
  // Recording covers only the read-back connection.
  trace->record(true);
  const bool read_back =
      made &&
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, SqliteReadTrace::kVfsName) ==
          SQLITE_OK &&
      sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  trace->record(false);
  const std::vector<DiskOperation> reads = trace->take_reads();
  std::filesystem::remove(file);
  if (!read_back) return "SQLite could not read a database back through the read trace";
  // A new connection reads at least the database's first page.
  const bool seen = std::any_of(reads.begin(), reads.end(), [&](const DiskOperation& op) {
    // Filenames are compared, not whole paths, since the name SQLite opens may not match
    // `directory` as given; journal files have other names and do not count.
    return std::filesystem::path(trace->paths()[op.handle]).filename() == file.filename();
  });
  return seen ? "" : "the read trace saw none of SQLite's reads";
}

}  // namespace bench
