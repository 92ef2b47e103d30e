// The stores the school benchmark weighs against each other: the
// operations each offers on the program's two tables, and what it reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bench/counting_file_system.h"
#include "bench/disk_limit.h"
#include "bench/read_trace_file.h"
#include "school_rows.h"

namespace school {

// What a store reports: workload name -> figure.
using Figures = std::map<std::string, double>;

// The operations every store offers on the two tables.
class SchoolStore {
 public:
  virtual ~SchoolStore() = default;
  virtual bool load(const school::Data& data) = 0;        // one transaction
  virtual bool add_one(const school::PupilRow& row) = 0;  // its own commit
  virtual bool sign_in(int32_t dni) = 0;                  // any subject of the teacher
  // In name order, each pupil's name and both paragraphs taken as text of
  // the caller's own; `bytes` adds up their lengths.
  virtual int subject_pupils(int32_t subject, size_t& bytes) = 0;
  virtual int subject_records_only(int32_t subject) = 0;  // name order, no memo read
  virtual bool change_paragraph(int32_t record, const std::string& text) = 0;
  virtual int export_all(size_t& bytes) = 0;  // every pupil's name and memos, as text
  virtual bool rebuild_keys() = 0;            // every key of the pupil table
  // The cost of one call with nothing to do but take part in the sharing
  // protocol; negative for a store that has no such call.
  virtual double one_call_micros() { return -1; }
  // From now on each read workload above runs in one view of the files, as
  // a SQLite statement runs in one read transaction: for this engine,
  // between STREAM and FLUSH. Nothing for a store whose reads are so already.
  virtual void batch_reads(bool) {}
  // Around one operation: note its disk work, then replay that work on
  // copies of the files without the store. Nothing for a store that is not
  // traced.
  struct DiskReplay {
    double micros = 0;  // the replay
    uint32_t flushes = 0;
    uint64_t bytes = 0;  // written
  };
  virtual void trace_disk() {}
  virtual std::optional<DiskReplay> replay_disk_trace() { return std::nullopt; }
  // The same for the reads of one operation: note them, then hand them
  // over with the paths behind their handles, to be made again straight
  // from the files without the store (ReadReplay). Nothing for a store that
  // is not traced.
  using ReadTrace = bench::ReadTrace;
  virtual void trace_reads() {}
  virtual std::optional<ReadTrace> take_read_trace() { return std::nullopt; }
  // True for a store that makes its reads as copies out of a shared mapping
  // of its files: its subject reads are made again that way too.
  virtual bool reads_through_mapping() const { return false; }
  // What makes them again. It goes with the store, so its descriptors close
  // after the store has closed its files: closing one drops every POSIX
  // lock the process holds on that file, SQLite's among them.
  bench::ReadReplay read_replay;
  // Reads, bytes written, flushes and their time so far, for a store that
  // counts them.
  virtual std::optional<bench::CountingFileSystem::Totals> disk_totals() { return std::nullopt; }
};

// This engine, through the file statements; every file it opens goes
// through `disk`, which counts and can trace the disk work. REQUIRES: `disk`
// is the file system the engine's file registry uses.
std::unique_ptr<SchoolStore> engine_store(const std::filesystem::path& dir,
                                          bench::CountingFileSystem& disk);
// SQLite with the same rows under the same indexes, with its rollback
// journal or WAL, synchronous=FULL.
std::unique_ptr<SchoolStore> sqlite_store(const std::filesystem::path& dir, bool wal);

}  // namespace school
