// qv_school_bench: the program's own two tables (subjects and pupil
// records with their paragraphs) worked as the teacher works them, through
// the file statements, side by side with SQLite holding the same rows under
// the same indexes (rollback journal and WAL, synchronous=FULL).
//
//   qv_school_bench DIR [--subjects=50,200,2000] [--pupils=100] [--runs=1]
//
// Each store at each size runs in a child process of its own, so its peak
// memory is its own. Figures are medians over the repeated operations where
// an operation repeats; loads and scans are timed whole. With --runs=N every
// size is run N times, the stores taking turns, and each figure is the median
// of its N values: on a machine whose speed drifts, one run can be off by a
// third on some rows.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/counting_file_system.h"
#include "bench/disk_limit.h"
#include "bench/memory_limit.h"
#include "bench/read_trace_file.h"
#include "bench/sqlite_read_trace.h"
#include "dictionary/qvrudbc0_tables.h"
#include "platform/files/current_error.h"
#include "platform/files/file_table.h"
#include "platform/os/mapped_reads.h"
#include "school_rows.h"
#include "tools/tpsutil/commands.h"
#include "tools/tpsutil/read_only_file.h"
#include "tps/maint/structure_check.h"
#include "tps/page/file_registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLookups = 2000;           // sign-in lookups timed
constexpr int kSubjectReads = 50;        // subjects listed with their pupils
constexpr int kSubjectsInARow = 1000;    // the same, one after another, timed whole
constexpr int kParagraphChanges = 100;   // LOGOUT/PUT/COMMIT cycles
constexpr int kOneCommitRecords = 100;   // records added with a commit each
constexpr uint32_t kSeed = 7;
constexpr uint32_t kProbeFlushes = 200;  // flushes timed for the disk's limit
// The two-phase commit flushes twice in phase 1 and twice in the log reset.
constexpr double kEngineFlushesPerCommit = 4;

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The processor time this process has spent in the kernel: its page faults
// (new memory, first touches of mapped files) and its system calls.
double kernel_millis() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

uint64_t directory_bytes(const fs::path& dir) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

// Runs `op(i)` for i = 0 .. repeats-1 and gives the median of their
// microseconds; a failed op is reported and gives a negative result.
template <typename Op>
double median_micros(int repeats, const char* what, Op op) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    if (!op(i)) {
      std::fprintf(stderr, "%s failed\n", what);
      return -1;
    }
    times.push_back(micros_since(start));
  }
  return median(times);
}

// The pages of mapped files this process holds in memory (RssFile), in MiB:
// the kernel's page cache, shared with every process that reads the files.
double mapped_file_mib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "RssFile: %lf kB", &kib) == 1) break;
  std::fclose(status);
  return kib / 1024;
}

// What a store reports: workload name -> figure.
using Figures = std::map<std::string, double>;

// The operations every store offers on the two tables.
class SchoolStore {
 public:
  virtual ~SchoolStore() = default;
  virtual bool load(const school::Data& data) = 0;                    // one transaction
  virtual bool add_one(const school::PupilRow& row) = 0;                // its own commit
  virtual bool sign_in(int32_t dni) = 0;                               // any subject of the teacher
  // In name order, each pupil's name and both paragraphs taken as text of
  // the caller's own; `bytes` adds up their lengths.
  virtual int subject_pupils(int32_t subject, size_t& bytes) = 0;
  virtual int subject_records_only(int32_t subject) = 0;               // name order, no memo read
  virtual bool change_paragraph(int32_t record, const std::string& text) = 0;
  virtual int export_all(size_t& bytes) = 0;                           // every pupil's name and memos, as text
  virtual bool rebuild_keys() = 0;                                       // every key of the pupil table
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

// --- This engine, through the file statements ---------------------------

namespace qvl = dictionary::qvl;
namespace qvm = dictionary::qvm;

tps::TableDeclaration in_directory(tps::TableDeclaration d, const fs::path& dir) {
  d.file_name = (dir / d.file_name).string();
  return d;
}

class EngineStore final : public SchoolStore {
 public:
  // Every file the engine opens goes through `disk`, which counts and can
  // trace the disk work.
  EngineStore(const fs::path& dir, bench::CountingFileSystem& disk)
      : disk_(disk),
        replay_(dir.string()),
        pupils_file_(dir / dictionary::qvlibjar_declaration().file_name),
        materias_(in_directory(dictionary::qvmaterias_declaration(), dir)),
        libjar_(in_directory(dictionary::qvlibjar_declaration(), dir)) {}

  bool load(const school::Data& data) override {
    if (materias_.Create() || materias_.Share() || libjar_.Create() || libjar_.Share()) return false;
    if (platform::Logout(2, {&materias_, &libjar_})) return false;
    for (const school::SubjectRow& s : data.subjects) {
      school::fill_subject(materias_, s);
      if (materias_.Add()) return false;
    }
    for (const school::PupilRow& p : data.pupils) {
      school::fill_pupil(libjar_, p);
      if (libjar_.Add()) return false;
    }
    return platform::Commit() == 0;
  }
  bool add_one(const school::PupilRow& row) override {
    school::fill_pupil(libjar_, row);
    return libjar_.Add() == 0;
  }
  bool sign_in(int32_t dni) override {
    materias_.Clear();
    materias_.set_long(qvm::kDniDocente, dni);
    return materias_.Get(qvm::kClaveDniProfesor) == 0;
  }
  int subject_pupils(int32_t subject, size_t& bytes) override {
    const ReadBatch batch(libjar_, batched_);
    libjar_.Clear();
    libjar_.set_long(qvl::kCodMateria, subject);
    if (libjar_.SetKeyKey(qvl::kClaveCodmateriaAlualfa)) return -1;
    int count = 0;
    while (libjar_.Next() == 0 && libjar_.get_long(qvl::kCodMateria) == subject) {
      bytes += libjar_.view_string(qvl::kAlumno).size() +
               libjar_.view_memo(qvl::kParrafo1A).size() +
               libjar_.view_memo(qvl::kParrafo1B).size();
      ++count;
    }
    return count;
  }
  // NOMEMO before each NEXT: the record buffer only, no memo read.
  int subject_records_only(int32_t subject) override {
    const ReadBatch batch(libjar_, batched_);
    libjar_.Clear();
    libjar_.set_long(qvl::kCodMateria, subject);
    if (libjar_.SetKeyKey(qvl::kClaveCodmateriaAlualfa)) return -1;
    int count = 0;
    for (;; ++count) {
      libjar_.NoMemo();
      if (libjar_.Next() != 0 || libjar_.get_long(qvl::kCodMateria) != subject) break;
    }
    return count;
  }
  bool change_paragraph(int32_t record, const std::string& text) override {
    if (platform::Logout(2, {&libjar_})) return false;
    libjar_.set_long(qvl::kNroRegistro, record);
    if (libjar_.Get(qvl::kClavePrimaria)) return platform::Rollback(), false;
    libjar_.set_memo(qvl::kParrafo1A, text);
    if (libjar_.Put()) return platform::Rollback(), false;
    return platform::Commit() == 0;
  }
  int export_all(size_t& bytes) override {
    const ReadBatch batch(libjar_, batched_);
    if (libjar_.SetFile()) return -1;
    int count = 0;
    while (libjar_.Next() == 0) {
      for (uint32_t m = 0; m < qvl::kMemoCount; ++m) bytes += libjar_.view_memo(m).size();
      bytes += libjar_.view_string(qvl::kAlumno).size();
      ++count;
    }
    return count;
  }
  // RECORDS reads a kept count: what is left is the reader lock, the header
  // read that shows other stations' commits, and the unlock.
  double one_call_micros() override {
    std::vector<double> times;
    for (int i = 0; i < kLookups; ++i) {
      const auto start = Clock::now();
      libjar_.Records();
      times.push_back(micros_since(start));
    }
    return median(times);
  }
  // Keys that are up to date are left alone unless FULLBUILD asks for all.
  bool rebuild_keys() override {
    libjar_.Send("FULLBUILD=on");
    const bool built = libjar_.Build() == 0;
    libjar_.Send("FULLBUILD=off");
    return built;
  }
  void batch_reads(bool on) override { batched_ = on; }
  std::optional<bench::CountingFileSystem::Totals> disk_totals() override { return disk_.totals(); }
  void trace_disk() override { disk_.record(true); }
  void trace_reads() override { disk_.record_reads(true); }
  std::optional<ReadTrace> take_read_trace() override {
    disk_.record_reads(false);
    return ReadTrace{disk_.take_reads(), disk_.paths()};
  }
  // As the real file system decides for every handle the engine opens.
  bool reads_through_mapping() const override {
    const int fd = ::open(pupils_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool mapped = os::MappedReads::map(fd) != nullptr;
    ::close(fd);
    return mapped;
  }
  std::optional<DiskReplay> replay_disk_trace() override {
    disk_.record(false);
    // The files the work left behind: a key build's sort runs are its own
    // scratch, gone by now, and not the format's writes.
    std::vector<bench::DiskOperation> operations = disk_.take_operations();
    const std::vector<std::string> paths = disk_.paths();
    std::vector<bool> gone(paths.size());
    for (size_t handle = 0; handle < paths.size(); ++handle)
      gone[handle] = !fs::exists(paths[handle]);
    std::erase_if(operations, [&](const bench::DiskOperation& op) { return gone[op.handle]; });
    const double seconds = replay_.run(operations, paths);
    if (seconds < 0) {
      std::fprintf(stderr, "replay: %s\n", replay_.error().c_str());
      return std::nullopt;
    }
    DiskReplay replay{seconds * 1e6};
    for (const bench::DiskOperation& op : operations) {
      if (op.length == 0) ++replay.flushes;
      replay.bytes += op.length;
    }
    return replay;
  }

 private:
  // STREAM for the reads of one workload when batched, and FLUSH after.
  class ReadBatch {
   public:
    ReadBatch(platform::FileTable& table, bool on) : table_(on ? &table : nullptr) {
      if (table_) table_->Stream();
    }
    ~ReadBatch() {
      if (table_) table_->Flush();
    }
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

   private:
    platform::FileTable* table_;
  };

  bench::CountingFileSystem& disk_;
  bench::RawReplay replay_;
  const fs::path pupils_file_;
  platform::FileTable materias_;
  platform::FileTable libjar_;
  bool batched_ = false;
};

// --- SQLite, same rows, same indexes --------------------------------------

class SqliteStore final : public SchoolStore {
 public:
  // The reads are traced as the engine's are, so that both stores' reads
  // are weighed alike (ReadReplay).
  SqliteStore(const fs::path& dir, bool wal) : trace_(bench::SqliteReadTrace::install()) {
    sqlite3_open_v2((dir / "school.db").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    trace_ ? bench::SqliteReadTrace::kVfsName : nullptr);
    exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
  }
  ~SqliteStore() override {
    for (auto& [_, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  bool load(const school::Data& data) override {
    for (const char* sql : school::kSqliteSchema) if (!exec(sql)) return false;
    exec("BEGIN");
    for (const school::SubjectRow& s : data.subjects) {
      sqlite3_stmt* st = prepare("INSERT INTO materias VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
      school::bind_subject(st, s);
      if (sqlite3_step(st) != SQLITE_DONE) return false;
      sqlite3_reset(st);
    }
    for (const school::PupilRow& p : data.pupils) if (!insert_pupil(p)) return false;
    return exec("COMMIT");
  }
  bool add_one(const school::PupilRow& row) override { return insert_pupil(row); }
  bool sign_in(int32_t dni) override {
    sqlite3_stmt* st = prepare("SELECT * FROM materias WHERE dni_docente=? LIMIT 1");
    sqlite3_bind_int(st, 1, dni);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    return found;
  }
  int subject_pupils(int32_t subject, size_t& bytes) override {
    sqlite3_stmt* st = prepare("SELECT alumno, parrafo1a, parrafo1b FROM libjar WHERE cod_materia=? ORDER BY cod_materia, alumno");
    sqlite3_bind_int(st, 1, subject);
    int count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      bytes += text_of(st, 0).size() + text_of(st, 1).size() + text_of(st, 2).size();
      ++count;
    }
    sqlite3_reset(st);
    return count;
  }
  int subject_records_only(int32_t subject) override {
    sqlite3_stmt* st = prepare(
        "SELECT nro_registro, nro_legajo, nro_orden, sexo, alumno, cod_materia, materias, cod_curso, ingreso,"
        " operador, observacion1, observacion2, observacion3 FROM libjar WHERE cod_materia=?"
        " ORDER BY cod_materia, alumno");
    sqlite3_bind_int(st, 1, subject);
    int count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++count;
    sqlite3_reset(st);
    return count;
  }
  bool change_paragraph(int32_t record, const std::string& text) override {
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* read = prepare("SELECT * FROM libjar WHERE nro_registro=?");
    sqlite3_bind_int(read, 1, record);
    const bool found = sqlite3_step(read) == SQLITE_ROW;
    sqlite3_reset(read);
    if (!found) return exec("ROLLBACK"), false;
    sqlite3_stmt* st = prepare("UPDATE libjar SET parrafo1a=? WHERE nro_registro=?");
    sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, record);
    const bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return exec("COMMIT") && done;
  }
  int export_all(size_t& bytes) override {
    sqlite3_stmt* st = prepare("SELECT * FROM libjar");
    int count = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 13; c < columns; ++c) bytes += text_of(st, c).size();
      bytes += text_of(st, 4).size();
      ++count;
    }
    sqlite3_reset(st);
    return count;
  }
  bool rebuild_keys() override { return exec("REINDEX libjar"); }
  void trace_reads() override {
    if (trace_) trace_->record(true);
  }
  std::optional<ReadTrace> take_read_trace() override {
    if (!trace_) return std::nullopt;
    trace_->record(false);
    return ReadTrace{trace_->take_reads(), trace_->paths()};
  }

 private:
  // The text of a column where SQLite holds it for the row, as the engine's
  // side reads each field and memo where its buffers hold them. Asking only
  // for the length would let SQLite answer from the row's header, never
  // touching the text of a row that fits its page.
  static std::string_view text_of(sqlite3_stmt* st, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(st, column)))
                : std::string_view();
  }
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt*& st = statements_[sql];
    if (!st) sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    return st;
  }
  bool insert_pupil(const school::PupilRow& p) {
    sqlite3_stmt* st = prepare("INSERT INTO libjar VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    school::bind_pupil(st, p);
    const bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return done;
  }

  bench::SqliteReadTrace* trace_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// --- The workloads, the same for every store ----------------------------

constexpr const char* kBulkLoad = "bulk load, one transaction (ms)";
// Where a store's child process leaves its subject reads' traces.
constexpr const char* kSubjectReadTraces = "subject-reads.trace";

// The bulk load alone.
Figures time_bulk_load(SchoolStore& store, const school::Data& data) {
  const auto start = Clock::now();
  if (!store.load(data)) {
    std::fprintf(stderr, "load failed\n");
    return {};
  }
  return {{kBulkLoad, micros_since(start) / 1000}};
}

// The stretches of `stretch` bytes (aligned, per file) that `reads` touch:
// with a file's pages in the kernel's cache, each 4 KiB page is a copy out
// of it, and each 64 KiB stretch is one page fault of a mapping (the kernel
// maps the cached pages around a fault, 64 KiB at most).
size_t stretches_touched(const std::vector<bench::DiskOperation>& reads, uint64_t stretch) {
  std::vector<std::pair<uint32_t, uint64_t>> touched;
  for (const bench::DiskOperation& op : reads) {
    if (op.length == 0) continue;
    for (uint64_t s = op.offset / stretch; s <= (op.offset + op.length - 1) / stretch; ++s)
      touched.emplace_back(op.handle, s);
  }
  std::sort(touched.begin(), touched.end());
  return size_t(std::unique(touched.begin(), touched.end()) - touched.begin());
}

// The reads again, each workload in one view of the files (STREAM ... FLUSH
// for this engine): without the sharing protocol's share of every call. A
// store reading through a mapping hands its first subjects' reads over in
// `mapped_traces`, to be made again through a mapping in another process.
bool time_batched_reads(
    SchoolStore& store, const school::Data& data,
    const std::function<std::vector<const school::SubjectRow*>(int)>& draw_subjects, Figures& f,
    std::vector<bench::ReadTrace>& mapped_traces) {
  store.batch_reads(true);
  size_t bytes = 0;
  const auto subjects = draw_subjects(kSubjectReads);
  // Each subject's reads are made again straight from the files, outside
  // the timing: what the reads this store chose to make cost by themselves.
  std::vector<double> times, raw_reads, beyond_reads, read_counts, read_kib, pages_touched,
      stretches;
  const bool through_mapping = store.reads_through_mapping();
  for (const school::SubjectRow* subject : subjects) {
    store.trace_reads();
    const auto subject_start = Clock::now();
    const bool read = store.subject_pupils(subject->number, bytes) > 0;
    const double micros = micros_since(subject_start);
    const std::optional<SchoolStore::ReadTrace> trace = store.take_read_trace();
    if (!read) break;
    times.push_back(micros);
    if (!trace) continue;
    const double seconds = store.read_replay.run(trace->reads, trace->paths);
    if (seconds < 0) {
      std::fprintf(stderr, "read replay: %s\n", store.read_replay.error().c_str());
      continue;
    }
    raw_reads.push_back(seconds * 1e6);
    beyond_reads.push_back(micros - seconds * 1e6);
    if (through_mapping) mapped_traces.push_back(*trace);
    read_counts.push_back(double(trace->reads.size()));
    uint64_t read_bytes = 0;
    for (const bench::DiskOperation& op : trace->reads) read_bytes += op.length;
    read_kib.push_back(double(read_bytes) / 1024);
    pages_touched.push_back(double(stretches_touched(trace->reads, 4096)));
    stretches.push_back(double(stretches_touched(trace->reads, 64 * 1024)));
  }
  const double subject_read = times.size() == subjects.size() ? median(times) : -1;
  const int32_t again = draw_subjects(1).front()->number;
  const double same_again = median_micros(
      kSubjectReads, "subject read", [&](int) { return store.subject_pupils(again, bytes) > 0; });
  // Many subjects one after another, as a school's day goes: by then each
  // store holds what it keeps of the files' upper levels, so the cost's
  // growth with the file shows apart from what the first reads bring in.
  const auto in_a_row = draw_subjects(kSubjectsInARow);
  const auto row_start = Clock::now();
  bool row_read = true;
  for (const school::SubjectRow* subject : in_a_row)
    row_read = row_read && store.subject_pupils(subject->number, bytes) > 0;
  const double in_a_row_micros = row_read ? micros_since(row_start) / kSubjectsInARow : -1;
  const auto others = draw_subjects(kSubjectReads);
  const double records_only = median_micros(kSubjectReads, "subject read", [&](int i) {
    return store.subject_records_only(others[size_t(i)]->number) > 0;
  });
  const auto start = Clock::now();
  const bool exported = store.export_all(bytes) == int(data.pupils.size());
  const double export_millis = micros_since(start) / 1000;
  store.batch_reads(false);
  if (subject_read < 0 || same_again < 0 || in_a_row_micros < 0 || records_only < 0 || !exported) {
    std::fprintf(stderr, "batched reads failed\n");
    return false;
  }
  f["one subject's pupils, 2 paragraphs, STREAM (us)"] = subject_read;
  if (!raw_reads.empty()) {
    f["one subject's pupils, STREAM: its reads done raw (us)"] = median(raw_reads);
    // What the store spends beyond the reads it chose: its own work.
    f["one subject's pupils, STREAM: beyond its reads done raw (us)"] = median(beyond_reads);
    f["one subject's pupils, STREAM: its reads"] = median(read_counts);
    f["one subject's pupils, STREAM: KiB read"] = median(read_kib);
    f["one subject's pupils, STREAM: 4 KiB pages of the files its reads touch"] =
        median(pages_touched);
    f["one subject's pupils, STREAM: 64 KiB stretches of the files its reads touch"] =
        median(stretches);
  }
  f["one subject's pupils, same again, STREAM (us)"] = same_again;
  f["one subject's pupils, STREAM, 1,000 in a row (us)"] = in_a_row_micros;
  f["one subject's pupils, no memos, STREAM (us)"] = records_only;
  f["full export scan, STREAM (ms)"] = export_millis;
  return true;
}

Figures run_workloads(SchoolStore& store, const school::Data& data, const fs::path& dir) {
  Figures f;
  const double mapped_at_start = mapped_file_mib();  // the program's own code
  std::mt19937 random(kSeed);
  // What a workload wrote to the disk, for a store that counts it: the
  // write volume the file format asks for, against the file's size.
  auto note_disk_work = [&](const std::string& workload, auto run) {
    const auto before = store.disk_totals();
    const bool ok = run();
    const auto after = store.disk_totals();
    if (before && after) {
      f[workload + ": MiB written"] = double(after->bytes_written - before->bytes_written) / (1 << 20);
      f[workload + ": flushes"] = double(after->flushes - before->flushes);
    }
    return ok;
  };
  auto start = Clock::now();
  const double kernel_at_start = kernel_millis();
  if (!note_disk_work("bulk load", [&] { return store.load(data); })) {
    std::fprintf(stderr, "load failed\n");
    return f;
  }
  f[kBulkLoad] = micros_since(start) / 1000;
  f["bulk load: of it, in the kernel (ms)"] = kernel_millis() - kernel_at_start;
  f["file size (MiB)"] = double(directory_bytes(dir)) / (1 << 20);

  // The subjects and teachers asked for are drawn before the timing, in the
  // same order for every store.
  auto draw_subjects = [&](int count) {
    std::vector<const school::SubjectRow*> drawn;
    for (int i = 0; i < count; ++i) drawn.push_back(&data.subjects[random() % data.subjects.size()]);
    return drawn;
  };
  const auto teachers = draw_subjects(kLookups);
  const double sign_in = median_micros(kLookups, "sign-in", [&](int i) {
    return store.sign_in(teachers[size_t(i)]->dni) || teachers[size_t(i)]->dni == 0;
  });
  if (sign_in < 0) return f;
  f["sign-in lookup (us)"] = sign_in;

  size_t bytes = 0;
  const auto subjects = draw_subjects(kSubjectReads);
  const auto before_subjects = store.disk_totals();
  const double subject_read = median_micros(kSubjectReads, "subject read", [&](int i) {
    return store.subject_pupils(subjects[size_t(i)]->number, bytes) > 0;
  });
  if (subject_read < 0) return f;
  f["one subject's pupils, name order, 2 paragraphs (us)"] = subject_read;
  const auto after_subjects = store.disk_totals();

  // The same subject over and over: what a teacher going back to the list
  // meets, with the pages already read.
  const int32_t again = draw_subjects(1).front()->number;
  const double same_again = median_micros(kSubjectReads, "subject read", [&](int) {
    return store.subject_pupils(again, bytes) > 0;
  });
  if (same_again < 0) return f;
  f["one subject's pupils, same subject again (us)"] = same_again;
  if (const auto after = store.disk_totals(); before_subjects && after) {
    f["one subject's pupils: reads"] =
        double(after_subjects->reads - before_subjects->reads) / kSubjectReads;
    f["one subject's pupils, same subject again: reads"] =
        double(after->reads - after_subjects->reads) / kSubjectReads;
  }

  const auto others = draw_subjects(kSubjectReads);
  const double records_only = median_micros(kSubjectReads, "subject read", [&](int i) {
    return store.subject_records_only(others[size_t(i)]->number) > 0;
  });
  if (records_only < 0) return f;
  f["one subject's pupils, records without memos (us)"] = records_only;
  // Reading record by record, every NEXT is a call of its own with its
  // share of the sharing protocol: that share alone, for a subject and for
  // the export, is the floor no faster page code can go below.
  const double call = store.one_call_micros();
  const double pupils_per_subject = double(data.pupils.size()) / double(data.subjects.size());
  if (call >= 0) {
    f["one call, sharing protocol only (us)"] = call;
    f["one subject's pupils: protocol share alone (us)"] = call * (pupils_per_subject + 1);
    f["full export scan: protocol share alone (ms)"] = call * double(data.pupils.size() + 1) / 1000;
  }

  std::vector<bench::ReadTrace> mapped_traces;
  if (!time_batched_reads(store, data, draw_subjects, f, mapped_traces)) return f;
  if (!mapped_traces.empty() && !bench::save_read_traces(dir / kSubjectReadTraces, mapped_traces))
    std::fprintf(stderr, "could not save the subject reads' traces\n");

  std::vector<const school::PupilRow*> changed;
  for (int i = 0; i < kParagraphChanges; ++i) changed.push_back(&data.pupils[random() % data.pupils.size()]);
  const auto before_changes = store.disk_totals();
  const double change = median_micros(kParagraphChanges, "paragraph change", [&](int i) {
    const school::PupilRow& p = *changed[size_t(i)];
    return store.change_paragraph(p.number, p.paragraph_a + " Actualizado.");
  });
  if (change < 0) return f;
  f["paragraph change, LOGOUT/PUT/COMMIT (us)"] = change;
  if (const auto after = store.disk_totals(); before_changes && after)
    f["paragraph change: reads"] = double(after->reads - before_changes->reads) / kParagraphChanges;

  start = Clock::now();
  bytes = 0;
  if (store.export_all(bytes) != int(data.pupils.size())) { std::fprintf(stderr, "export failed\n"); return f; }
  f["full export scan (ms)"] = micros_since(start) / 1000;

  store.trace_disk();
  start = Clock::now();
  if (!note_disk_work("full key rebuild", [&] { return store.rebuild_keys(); })) {
    std::fprintf(stderr, "key rebuild failed\n");
    return f;
  }
  f["full key rebuild (ms)"] = micros_since(start) / 1000;
  // The writes and flushes the file format asks of the rebuild, made again
  // raw: the share of it no store of this format can go below.
  if (const std::optional<SchoolStore::DiskReplay> replay = store.replay_disk_trace())
    f["full key rebuild: its writes+flushes raw (ms)"] = replay->micros / 1000;

  std::vector<double> times, replays, flushes, kib, reads, without_flushes;
  for (int i = 0; i < kOneCommitRecords; ++i) {
    school::PupilRow p = data.pupils[size_t(i) % data.pupils.size()];
    p.number = int32_t(data.pupils.size() + 1 + size_t(i));
    store.trace_disk();
    const auto before = store.disk_totals();
    start = Clock::now();
    if (!store.add_one(p)) { std::fprintf(stderr, "one-commit add failed\n"); return f; }
    times.push_back(micros_since(start));
    if (const auto after = store.disk_totals(); before && after) {
      reads.push_back(double(after->reads - before->reads));
      without_flushes.push_back(times.back() - (after->flush_micros - before->flush_micros));
    }
    if (const std::optional<SchoolStore::DiskReplay> replay = store.replay_disk_trace()) {
      replays.push_back(replay->micros);
      flushes.push_back(replay->flushes);
      kib.push_back(double(replay->bytes) / 1024);
    }
  }
  f["one commit per record (us)"] = median(times);
  if (!replays.empty()) {
    f["one commit per record: its writes+flushes raw (us)"] = median(replays);
    f["one commit per record: flushes"] = median(flushes);
    f["one commit per record: KiB written"] = median(kib);
  }
  if (!reads.empty()) {
    f["one commit per record: reads"] = median(reads);
    f["one commit per record: without its flushes (us)"] = median(without_flushes);
  }
  // The peak memory counts the pages of the files a store reads through a
  // mapping, which are the page cache's, not the store's own; by the end
  // every file page read is among them.
  f["peak memory: of it, the files' pages mapped (MiB)"] = mapped_file_mib() - mapped_at_start;
  return f;
}

// Opens store `kind` in `dir` (0: this engine, 1: SQLite with its rollback
// journal, 2: SQLite with WAL) and runs `body` on it.
Figures with_store(int kind, const fs::path& dir,
                   const std::function<Figures(SchoolStore&)>& body) {
  if (kind == 0) {
    bench::CountingFileSystem disk;
    tps::FileRegistry::use_file_system(&disk);
    EngineStore store(dir, disk);
    return body(store);
  }
  SqliteStore store(dir, kind == 2);
  return body(store);
}

// Runs `body` in a child; returns its figures plus its peak memory.
Figures in_child(const std::function<Figures()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (const auto& [name, value] : body()) dprintf(fds[1], "%s\t%.3f\n", name.c_str(), value);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  for (size_t at = 0; at < text.size();) {
    const size_t tab = text.find('\t', at), end = text.find('\n', at);
    f[text.substr(at, tab - at)] = std::stod(text.substr(tab + 1, end - tab - 1));
    at = end + 1;
  }
  f["peak memory (MiB)"] = double(usage.ru_maxrss) / 1024;
  return f;
}

// A positive count, or 0 for anything else.
int parse_count(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value > 0 && value <= 1'000'000 ? int(value) : 0;
}

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> out;
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    out.push_back(parse_count(text.substr(at, comma - at)));
    at = comma + 1;
  }
  return out;
}

// The disk's flush cost measured now, in the same directory, and the
// engine's one-record commit as a multiple of it.
void print_commit_against_disk(const fs::path& root, const Figures& engine) {
  const double commit_micros = engine.at("one commit per record (us)");
  const bench::FlushCost flush = bench::measure_flush(root.string(), kProbeFlushes);
  if (!flush.error.empty() || flush.median_seconds <= 0) {
    std::printf("disk: flush probe failed: %s\n", flush.error.c_str());
    return;
  }
  const double flush_micros = flush.median_seconds * 1e6;
  std::printf("disk: 4 KiB write + fdatasync median %.1f us; one commit per record = %.2f flushes "
              "(the two-phase commit needs %.0f)\n",
              flush_micros, commit_micros / flush_micros, kEngineFlushesPerCommit);
  const auto raw = engine.find("one commit per record: its writes+flushes raw (us)");
  if (raw != engine.end() && raw->second > 0)
    std::printf("disk: one commit per record = %.2f x its own writes and flushes done raw (%.0f us)\n",
                commit_micros / raw->second, raw->second);
}

// What this machine charges for the memory work under the first reads
// through a mapping and under a load into new memory.
void print_memory_costs(const fs::path& root) {
  const bench::MemoryCosts costs = bench::measure_memory_costs(root.string());
  if (!costs.error.empty()) {
    std::printf("\nmemory: probe failed: %s\n", costs.error.c_str());
    return;
  }
  std::printf(
      "\nmemory: first read of a 64 KiB stretch of a mapped file (one page fault) %.1f us; "
      "a 4 KiB pread %.1f us\n",
      costs.mapped_fault_micros, costs.pread_micros);
  std::printf(
      "memory: first touch of 100 MiB of new memory %.0f ms in 4 KiB pages, %.0f ms with "
      "huge pages asked for\n",
      costs.fresh_small_millis, costs.fresh_huge_millis);
}

// The stored records of every TPS file in `dir`, of every kind: data
// records, memo chunks, key entries and the rest. 0 when one cannot be read.
uint64_t stored_records(const fs::path& dir) {
  uint64_t records = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".TPS") continue;
    tpsutil::ReadOnlyFile file(entry.path().string());
    if (file.error() || file.begin_view()) return 0;
    records += tps::check_structure(file.file()).leaf_records;
    file.end_view();
  }
  return records;
}

// The single number a query answers, or 0.
int64_t answer_of(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int64_t answer = 0;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    answer = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return answer;
}

// SQLite's rows and index entries in `dir`: each row counts once for its
// table and once for each of the table's indexes.
uint64_t sqlite_entries(const fs::path& dir) {
  sqlite3* db = nullptr;
  int64_t entries = 0;
  if (sqlite3_open_v2((dir / "school.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    for (const std::string table : {"materias", "libjar"}) {
      const int64_t rows = answer_of(db, "SELECT count(*) FROM " + table);
      const int64_t indexes =
          answer_of(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = '" +
                            table + "'");
      entries += rows * (1 + indexes);
    }
  }
  sqlite3_close(db);
  return uint64_t(entries);
}

// Every TPS file the engine left in `dir`, checked page by page and table by
// table as `tpsutil check` does: the figures stand only for files that hold
// what was written. Returns the problems found, empty when all are sound.
std::string check_engine_files(const fs::path& dir) {
  std::string problems;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".TPS" && extension != ".tcf") continue;
    std::ostringstream out, err;
    if (tpsutil::check_command({entry.path().string()}, {out, err}) != tpsutil::kExitOk)
      problems += out.str() + err.str();
  }
  return problems;
}

// The first subjects' reads of a store that reads through a mapping, made
// again here through a mapping of each file kept across the subjects, as
// the store keeps its own: what the page faults of those first reads cost.
// Made in this process, so that the mapped pages stay out of the store's
// peak memory.
void replay_subject_reads_mapped(const fs::path& dir, Figures& figures) {
  const fs::path file = dir / kSubjectReadTraces;
  if (!fs::exists(file)) return;
  const std::optional<std::vector<bench::ReadTrace>> traces = bench::load_read_traces(file);
  fs::remove(file);
  if (!traces) {
    std::fprintf(stderr, "the subject reads' traces do not read back\n");
    return;
  }
  bench::ReadReplay replay;
  std::vector<double> micros;
  for (const bench::ReadTrace& trace : *traces) {
    const double seconds = replay.run_mapped(trace.reads, trace.paths);
    if (seconds < 0) {
      std::fprintf(stderr, "mapped read replay: %s\n", replay.error().c_str());
      return;
    }
    micros.push_back(seconds * 1e6);
  }
  if (!micros.empty())
    figures["one subject's pupils, STREAM: its reads done raw from a mapping (us)"] =
        median(micros);
}

// One store at one size: every workload on a fresh directory, then the same
// load with every memo blank. The engine's files are checked before they go;
// what is wrong with them is added to `engine_problems`.
Figures run_store(int store, const fs::path& root, int subjects, int per_subject,
                  std::string& engine_problems) {
  const fs::path dir = root / (std::to_string(subjects) + "-" + std::to_string(store));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Figures figures = in_child([&] {
    const school::Data data = school::make_data(subjects, per_subject);
    return with_store(store, dir, [&](SchoolStore& s) { return run_workloads(s, data, dir); });
  });
  replay_subject_reads_mapped(dir, figures);
  if (store == 0) engine_problems += check_engine_files(dir);
  // Records in the engine's files (memo chunks and key entries among them),
  // against SQLite's rows and index entries.
  const uint64_t stored = store == 0 ? stored_records(dir) : sqlite_entries(dir);
  figures["records or entries stored at the end (thousands)"] = double(stored) / 1000;
  // The same load again with every memo blank: how much of it is the memo
  // text.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Figures bare = in_child([&] {
    const school::Data data = school::without_memo_text(school::make_data(subjects, per_subject));
    return with_store(store, dir, [&](SchoolStore& s) { return time_bulk_load(s, data); });
  });
  if (const auto load = bare.find(kBulkLoad); load != bare.end())
    figures["bulk load, memos left blank (ms)"] = load->second;
  if (store == 0) engine_problems += check_engine_files(dir);
  fs::remove_all(dir);
  return figures;
}

// Each figure's median over the runs that gave it.
Figures median_figures(const std::vector<Figures>& runs) {
  std::map<std::string, std::vector<double>> values;
  for (const Figures& run : runs)
    for (const auto& [name, value] : run) values[name].push_back(value);
  Figures out;
  for (const auto& [name, v] : values) out[name] = median(v);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: qv_school_bench DIR [--subjects=50,200,2000] [--pupils=100] [--runs=1] "
                 "[--engine-only]\n");
    return 2;
  };
  // DIR is emptied and filled: an option in its place is a slip, not a name.
  if (argc < 2 || argv[1][0] == '-') return usage();
  const fs::path root = argv[1];
  std::vector<int> sizes = {50, 200, 2000};
  int per_subject = 100;
  int store_count = 3;  // --engine-only: this engine alone, to compare two builds
  int runs = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--subjects=", 0) == 0) {
      sizes = parse_list(a.substr(11));
    } else if (a.rfind("--pupils=", 0) == 0) {
      per_subject = parse_count(a.substr(9));
    } else if (a.rfind("--runs=", 0) == 0) {
      runs = parse_count(a.substr(7));
    } else if (a == "--engine-only") {
      store_count = 1;
    } else {
      return usage();
    }
  }
  const bool counts_valid = per_subject > 0 && runs > 0 && runs <= 99 && !sizes.empty() &&
                            std::all_of(sizes.begin(), sizes.end(), [](int n) { return n > 0; });
  if (!counts_valid) return usage();
  if (store_count > 1) {
    // SQLite's rows on its reads stand only for a trace that sees them.
    std::error_code made;
    fs::create_directories(root, made);
    if (const std::string problem = bench::check_read_trace(root.string()); !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
  }
  const char* stores[] = {"engine", "sqlite journal", "sqlite WAL"};
  std::string engine_problems;
  for (int subjects : sizes) {
    std::map<std::string, std::vector<Figures>> runs_by_store;
    for (int run = 0; run < runs; ++run)
      for (int s = 0; s < store_count; ++s)
        runs_by_store[stores[s]].push_back(
            run_store(s, root, subjects, per_subject, engine_problems));
    std::map<std::string, Figures> by_store;
    for (const auto& [store, figures] : runs_by_store) by_store[store] = median_figures(figures);
    std::printf("\n%d subjects, %d pupil records", subjects, subjects * per_subject);
    if (runs > 1) std::printf(" (median of %d runs, the stores taking turns)", runs);
    std::printf("\n");
    // ratio: the engine against the faster of SQLite's two modes
    std::printf("%-52s %12s %14s %12s %8s\n", "workload", "engine", "sqlite journal", "sqlite WAL", "vs best");
    for (const auto& [name, value] : by_store["engine"]) {
      const double journal = by_store["sqlite journal"][name], wal = by_store["sqlite WAL"][name];
      const double best = std::min(journal, wal);
      if (journal == 0 && wal == 0) {
        std::printf("%-52s %12.1f %14s %12s %8s\n", name.c_str(), value, "-", "-", "-");
        continue;
      }
      std::printf("%-52s %12.1f %14.1f %12.1f %8.2f\n", name.c_str(), value, journal, wal, best > 0 ? value / best : 0);
    }
    print_commit_against_disk(root, by_store["engine"]);
    std::fflush(stdout);
  }
  print_memory_costs(root);
  if (!engine_problems.empty()) {
    std::fprintf(stderr, "the engine's files are not sound:\n%s", engine_problems.c_str());
    return 1;
  }
  std::printf("\nevery file the engine wrote checked sound (pages, keys, counters, memo chunks)\n");
  return 0;
}
