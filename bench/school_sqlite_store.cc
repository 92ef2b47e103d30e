// The school benchmark's SQLite store: the same rows under the same
// indexes, its reads traced as the engine's are.
#include <sqlite3.h>

#include <map>
#include <string>
#include <string_view>

#include "bench/sqlite_read_trace.h"
#include "school_store.h"

namespace school {

namespace {

namespace fs = std::filesystem;

// Each SQL text is prepared once, on first use, and cached in statements_; each use resets the
// statement so it can run again, and the destructor finalizes them all.
class SqliteStore final : public SchoolStore {
 public:
  // The reads are traced as the engine's are, so that both stores' reads
  // are weighed alike (ReadReplay).
  SqliteStore(const fs::path& dir, bool wal) : trace_(bench::SqliteReadTrace::install()) {
    // With no trace installed, the nullptr VFS name selects SQLite's default VFS, so the reads go
    // untraced.
    sqlite3_open_v2((dir / "school.db").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    trace_ ? bench::SqliteReadTrace::kVfsName : nullptr);
    exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    exec("PRAGMA synchronous=FULL");
  }
  ~SqliteStore() override {
    // Statements are finalized before close, since sqlite3_close refuses to close a connection
    // with unfinalized statements.
    for (auto& [_, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  bool load(const school::Data& data) override {
    // Indexes are created before the rows go in, so the load maintains them as it inserts.
    for (const char* sql : school::kSqliteSchema)
      if (!exec(sql)) return false;
    // One BEGIN…COMMIT around every insert makes the load the single transaction the interface
    // asks for.
    exec("BEGIN");
    for (const school::SubjectRow& s : data.subjects) {
      sqlite3_stmt* st = prepare(
          "INSERT INTO materias VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
      school::bind_subject(st, s);
      if (sqlite3_step(st) != SQLITE_DONE) return false;
      sqlite3_reset(st);
    }
    for (const school::PupilRow& p : data.pupils)
      if (!insert_pupil(p)) return false;
    return exec("COMMIT");
  }
  // Outside a BEGIN, SQLite autocommits, so each added pupil gets its own commit.
  bool add_one(const school::PupilRow& row) override { return insert_pupil(row); }
  bool sign_in(int32_t dni) override {
    sqlite3_stmt* st = prepare("SELECT * FROM materias WHERE dni_docente=? LIMIT 1");
    sqlite3_bind_int(st, 1, dni);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_reset(st);
    return found;
  }
  int subject_pupils(int32_t subject, size_t& bytes) override {
    sqlite3_stmt* st = prepare(
        "SELECT alumno, parrafo1a, parrafo1b FROM libjar WHERE cod_materia=? ORDER BY cod_materia, "
        "alumno");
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
        "SELECT nro_registro, nro_legajo, nro_orden, sexo, alumno, cod_materia, materias, "
        "cod_curso, ingreso,"
        " operador, observacion1, observacion2, observacion3 FROM libjar WHERE cod_materia=?"
        " ORDER BY cod_materia, alumno");
    sqlite3_bind_int(st, 1, subject);
    int count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++count;
    sqlite3_reset(st);
    return count;
  }
  bool change_paragraph(int32_t record, const std::string& text) override {
    // IMMEDIATE takes the write lock before the read, so the row found is the one the update
    // changes.
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* read = prepare("SELECT * FROM libjar WHERE nro_registro=?");
    sqlite3_bind_int(read, 1, record);
    const bool found = sqlite3_step(read) == SQLITE_ROW;
    sqlite3_reset(read);
    // The comma operator rolls back, then returns false.
    if (!found) return exec("ROLLBACK"), false;
    sqlite3_stmt* st = prepare("UPDATE libjar SET parrafo1a=? WHERE nro_registro=?");
    sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, record);
    const bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    // exec runs first, so the transaction is committed even when the update failed; the result is
    // false in that case.
    return exec("COMMIT") && done;
  }
  int export_all(size_t& bytes) override {
    sqlite3_stmt* st = prepare("SELECT * FROM libjar");
    int count = 0;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // 0-based columns 13 and up are objetivo1a to parrafo1f, the memos, and column 4 is alumno.
      for (int c = 13; c < columns; ++c) bytes += text_of(st, c).size();
      bytes += text_of(st, 4).size();
      ++count;
    }
    sqlite3_reset(st);
    return count;
  }
  // REINDEX rebuilds every index on libjar, up to date or not.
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
    // sqlite3_column_text is called before sqlite3_column_bytes so that the length is that of the
    // text form. A NULL column gives a null pointer and becomes an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(st, column)))
                : std::string_view();
  }
  bool exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    // operator[] adds a null slot for new SQL text, and the reference lets the prepare fill that
    // slot in place.
    sqlite3_stmt*& st = statements_[sql];
    if (!st) sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    return st;
  }
  bool insert_pupil(const school::PupilRow& p) {
    sqlite3_stmt* st =
        prepare("INSERT INTO libjar VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    school::bind_pupil(st, p);
    const bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return done;
  }

  // Null when SqliteReadTrace::install gave nothing; each use checks it first.
  bench::SqliteReadTrace* trace_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<SchoolStore> sqlite_store(const fs::path& dir, bool wal) {
  return std::make_unique<SqliteStore>(dir, wal);
}

}  // namespace school
