// `tpsutil dump`: every data record of every table (or of one), decoded
// through the definition stored in the file, as JSON on the output or as
// one CSV file per table.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>

#include "commands.h"
#include "read_only_file.h"
#include "record_decoder.h"
#include "table_view.h"
#include "tps/options/table_name.h"
#include "tps/table/memo_chunks.h"
#include "tps/table/record_keys.h"

namespace tpsutil {

namespace {

// A FILE\!TABLE target dumps just that table; without it every table of the file is dumped.
constexpr const char* kUsage = "usage: tpsutil dump FILE[\\!TABLE] [--format json|csv] [--out DIR]\n";
// Excel reads a CSV file as UTF-8 only when it starts with the byte order mark.
constexpr const char* kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// One record as the sinks receive it.
struct DecodedRecord {
  uint32_t number = 0;
  // The columns are in the order of the FieldColumn list given to begin_table; a record whose
  // column has no value shows as null in JSON.
  std::vector<std::vector<Value>> columns;  // per field column, one value per element
  // Memo values come in the order of the layout's memo declarations, one value for each
  // declaration, and a sink labels them by that index.
  std::vector<Value> memos;                 // per memo
};

// Where the decoded tables go.
class Sink {
 public:
  virtual ~Sink() = default;
  // Starts a table; false when its output cannot be created.
  virtual bool begin_table(const TableView& table, const std::vector<FieldColumn>& columns) = 0;
  virtual void record(const DecodedRecord& record) = 0;
  // Ends the table; `error` is empty, or why it was not dumped whole.
  virtual void end_table(const std::string& error) = 0;
  virtual void finish() = 0;
};

class JsonSink final : public Sink {
 public:
  // The opening brace is written here, so finish must be called once at the end to close the
  // document.
  explicit JsonSink(std::ostream& out) : out_(out) { out_ << "{\"tables\":["; }

  bool begin_table(const TableView& table, const std::vector<FieldColumn>& columns) override {
    table_ = &table;
    columns_ = columns;
    // Every table gets an entry, even an unreadable one, which then has an empty record list and
    // an error; tables_ puts a comma before all entries but the first.
    out_ << (tables_++ ? ",\n" : "\n") << "{\"name\":" << json_quote(shown_name(table.name))
         << ",\"table_number\":" << table.number << ",\"records\":[";
    records_ = 0;
    return true;
  }

  void record(const DecodedRecord& record) override {
    const tps::TableDeclaration& layout = table_->layout;
    // records_ is reset by begin_table, so the comma rule restarts with each table.
    out_ << (records_++ ? ",\n" : "\n") << "{\"record\":" << record.number << ",\"fields\":{";
    for (size_t c = 0; c < columns_.size(); ++c) {
      out_ << (c ? "," : "") << json_quote(shown_name(layout.fields[columns_[c].field].label)) << ":";
      write_values(columns_[c], record.columns[c]);
    }
    out_ << "},\"memos\":{";
    for (size_t m = 0; m < record.memos.size(); ++m)
      out_ << (m ? "," : "") << json_quote(memo_label(layout.memos[m])) << ":" << to_json(record.memos[m]);
    out_ << "}}";
  }

  void end_table(const std::string& error) override {
    // The closing bracket goes on its own line only after records, matching the newline written
    // before each record.
    out_ << (records_ ? "\n]" : "]");
    if (!error.empty()) out_ << ",\"error\":" << json_quote(error);
    out_ << "}";
  }

  void finish() override { out_ << (tables_ ? "\n]}\n" : "]}\n"); }

 private:
  void write_values(const FieldColumn& column, const std::vector<Value>& values) {
    // A single field gives its first value, or null when it has none; a repeated field gives an
    // array of all its elements.
    if (!column.repeated) {
      out_ << (values.empty() ? "null" : to_json(values[0]));
      return;
    }
    out_ << "[";
    for (size_t i = 0; i < values.size(); ++i) out_ << (i ? "," : "") << to_json(values[i]);
    out_ << "]";
  }

  std::ostream& out_;
  const TableView* table_ = nullptr;
  std::vector<FieldColumn> columns_;
  int tables_ = 0;
  int records_ = 0;
};

// Characters kept in CSV file names; every other byte becomes '_', so a
// table name read from the file can never reach outside the output directory.
std::string safe_file_part(const std::string& text) {
  // For example "Ord Lines" becomes "Ord_Lines"; each byte of a non-ASCII character is replaced on
  // its own, and an empty name becomes "_".
  std::string out;
  for (unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out += kept ? char(c) : '_';
  }
  return out.empty() ? "_" : out;
}

class CsvSink final : public Sink {
 public:
  // The stem comes from the source file name without directory or extension, so "data/ORDERS.tps"
  // gives "ORDERS".
  CsvSink(const std::string& source, std::string directory, Output io)
      : stem_(safe_file_part(std::filesystem::path(source).stem().string())), directory_(std::move(directory)),
        io_(io) {}

  bool begin_table(const TableView& table, const std::vector<FieldColumn>& columns) override {
    // Returning true for an unreadable table lets dump_table report its error; record and
    // end_table then do nothing, so no file is created for it.
    skipped_ = !table.readable();  // nothing to write: the error goes to the error output
    if (skipped_) return true;
    path_ = unused_path(table);
    // Binary mode keeps the "\r\n" line ends unchanged, and truncation replaces a file left by an
    // earlier run.
    out_ = std::make_unique<std::ofstream>(path_, std::ios::binary | std::ios::trunc);
    if (!*out_) {
      io_.err << path_ << ": cannot be written\n";
      write_failed_ = true;
      // The false return makes dump_table fail, and dump_command then sees write_failed and stops
      // the whole run.
      return false;
    }
    records_ = 0;
    *out_ << kUtf8ByteOrderMark << "record";
    for (const FieldColumn& column : columns) {
      const std::string label = shown_name(table.layout.fields[column.field].label);
      if (!column.repeated) {
        *out_ << "," << csv_quote(label);
        continue;
      }
      // A repeated field gets one header for each of its offsets, numbered from 1, such as
      // "Phone[1]" and "Phone[2]".
      for (size_t i = 0; i < column.offsets.size(); ++i)
        *out_ << "," << csv_quote(label + "[" + std::to_string(i + 1) + "]");
    }
    for (const tps::MemoDeclaration& memo : table.layout.memos) *out_ << "," << csv_quote(memo_label(memo));
    *out_ << "\r\n";
    return true;
  }

  void record(const DecodedRecord& record) override {
    if (skipped_) return;
    *out_ << record.number;
    // Cells follow the header order: record number, then each column's elements in turn, then the
    // memos.
    for (const std::vector<Value>& values : record.columns)
      for (const Value& value : values) *out_ << "," << to_csv_cell(value);
    for (const Value& memo : record.memos) *out_ << "," << to_csv_cell(memo);
    *out_ << "\r\n";
    ++records_;
  }

  void end_table(const std::string& error) override {
    if (skipped_) return;
    // Flushing first makes write errors still held in the buffer show in the stream state checked
    // next.
    out_->flush();
    if (!*out_) {
      io_.err << path_ << ": write failed\n";
      write_failed_ = true;
    }
    // "(incomplete)" marks a table for which dump_table passed an error, such as a damaged BLOB or
    // a read that stopped.
    io_.out << path_ << ": " << records_ << " records" << (error.empty() ? "" : " (incomplete)") << "\n";
    out_.reset();
  }

  void finish() override {}
  bool write_failed() const { return write_failed_; }

 private:
  std::string file_stem(const TableView& table) const {
    // An unnamed table writes to "ORDERS.csv"; a table named Lines in the same file writes to
    // "ORDERS.Lines.csv".
    return table.name == tps::kUnnamedTable ? stem_ : stem_ + "." + safe_file_part(table.name);
  }

  // The table's file, named after it; when an earlier table of this run
  // went to that name (names that differ only in the characters replaced),
  // the table number makes it unique, so that no table overwrites another.
  std::string unused_path(const TableView& table) {
    std::string stem = file_stem(table);
    std::string path = path_in_directory(stem);
    // For example tables "A B" (number 3) and "A_B" (number 5) both map to "ORDERS.A_B.csv"; the
    // second one to be dumped gets "ORDERS.A_B-5.csv", and the number is appended again while the
    // name is still taken.
    while (written_.count(path)) {
      stem += "-" + std::to_string(table.number);
      path = path_in_directory(stem);
    }
    written_.insert(path);
    return path;
  }

  std::string path_in_directory(const std::string& stem) const {
    return (std::filesystem::path(directory_) / (stem + ".csv")).string();
  }

  std::string stem_;
  std::string directory_;
  Output io_;
  std::string path_;
  std::set<std::string> written_;  // the paths of this run's tables
  std::unique_ptr<std::ofstream> out_;
  int records_ = 0;
  bool skipped_ = false;
  bool write_failed_ = false;
};

// The memo values of `record`: chunks gathered by memo number in sequence
// order, put together as the table layer reads them. A BLOB whose chunks do
// not add up is null.
std::vector<Value> read_memos(tps::FileObject& file, const TableView& table, uint32_t record, bool& damaged) {
  std::map<uint8_t, std::vector<tps::Bytes>> chunks;
  tps::PageTree tree(file);
  // Only records under this table's and this record's memo prefix are visited; returning true
  // keeps the walk going, and records that are not memo chunks are skipped.
  for_each_record(tree, tps::memo_record_prefix(table.number, record), [&](const tps::RecordRef& ref) {
    const tps::RecordKeyParts parts = tps::decode_record_key(ref.record->bytes(), ref.record->key_length);
    if (parts.kind == tps::RecordKind::kMemo)
      chunks[parts.memo].emplace_back(ref.record->data(), ref.record->data() + ref.record->data_length());
    return true;
  });
  std::vector<Value> values;
  for (size_t m = 0; m < table.layout.memos.size(); ++m) {
    const tps::MemoDeclaration& memo = table.layout.memos[m];
    // A memo with no stored chunks gets an empty list here, so it is still decoded and keeps its
    // place.
    const std::vector<tps::Bytes>& stored = chunks[uint8_t(m)];
    // OEM conversion applies only to non-binary memos of an OEM table.
    const bool convert = table.oem && !memo.is_binary();
    if (!memo.is_blob()) {
      values.push_back(decode_memo(memo, tps::memo_from_chunks(stored, memo.size, convert)));
    } else if (std::optional<tps::Bytes> blob = tps::blob_from_chunks(stored, convert)) {
      values.push_back(decode_memo(memo, *blob));
    } else {
      // The null value keeps later memos aligned with their declarations, and damaged tells the
      // caller to mark the table incomplete.
      values.emplace_back();
      damaged = true;
    }
  }
  return values;
}

// Dumps one table into `sink`. Returns false when it could not be dumped whole.
bool dump_table(tps::FileObject& file, const TableView& table, Sink& sink, Output io) {
  // An unreadable table gets no columns, but begin_table is still called so the sink can show the
  // table with its error.
  const std::vector<FieldColumn> columns = table.readable() ? field_columns(table.layout) : std::vector<FieldColumn>{};
  if (!sink.begin_table(table, columns)) return false;
  if (!table.readable()) {
    const std::string error = table_error_text(table);
    io.err << "table " << shown_name(table.name) << ": " << error << "\n";
    sink.end_table(error);
    return false;
  }
  std::string error;
  try {
    tps::PageTree tree(file);
    for (uint32_t number : data_record_numbers(file, table.number)) {
      const tps::Bytes key = tps::data_record_key(table.number, number);
      const tps::RecordRef ref = tree.find_exact(key.data(), key.size());
      // A record number whose data record is not found is skipped without an error.
      if (!ref) continue;
      const tps::Bytes buffer = record_buffer(table, ref.record->data(), ref.record->data_length());
      DecodedRecord record;
      record.number = number;
      for (const FieldColumn& column : columns)
        record.columns.push_back(decode_column(table.layout, column, buffer.data(), buffer.size()));
      bool damaged = false;
      record.memos = read_memos(file, table, number, damaged);
      // A damaged BLOB does not stop the dump: the record is still passed on with a null value,
      // and the error makes the table count as incomplete.
      if (damaged) {
        io.err << "table " << shown_name(table.name) << ": record " << number << ": a BLOB's chunks are damaged\n";
        error = "damaged BLOB values shown as null";
      }
      sink.record(record);
    }
  } catch (const std::exception& failure) {
    // Any read failure ends this table where it is; records already passed to the sink stay, and
    // this message replaces an earlier BLOB error.
    error = "reading stopped: " + describe_failure(failure) + "; run `tpsutil check`";
    io.err << "table " << shown_name(table.name) << ": " << error << "\n";
  }
  sink.end_table(error);
  return error.empty();
}

struct DumpArguments {
  std::string target;
  std::string format = "json";
  std::string out_directory = ".";
};

bool parse(const std::vector<std::string>& args, DumpArguments& parsed) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Both "--format csv" and "--format=csv" are accepted; a second file argument, an unknown
    // option or a final "--format" or "--out" without a value makes parsing fail.
    if ((a == "--format" || a == "--out") && i + 1 < args.size()) {
      (a == "--format" ? parsed.format : parsed.out_directory) = args[++i];
    } else if (a.rfind("--format=", 0) == 0) {
      parsed.format = a.substr(9);
    } else if (a.rfind("--out=", 0) == 0) {
      parsed.out_directory = a.substr(6);
    } else if (parsed.target.empty() && a.rfind("--", 0) != 0) {
      parsed.target = a;
    } else {
      return false;
    }
  }
  // Any format other than json or csv also fails, and so does a missing file argument.
  return !parsed.target.empty() && (parsed.format == "json" || parsed.format == "csv");
}

}  // namespace

int dump_command(const std::vector<std::string>& args, Output io) {
  DumpArguments parsed;
  if (!parse(args, parsed)) {
    io.err << kUsage;
    return kExitUsage;
  }
  // When no file system is given in io, the real one is used.
  const TableArgument target = split_table_argument(parsed.target, io.fs ? *io.fs : os::real_file_system());
  ReadOnlyFile file(target.file, io.fs);
  if (!file.begin_view_or_report(target.file, io.err)) return kExitUnreadable;
  std::vector<TableView> tables;
  try {
    if (!target.table) {
      tables = load_tables(file.file());
    } else if (std::optional<TableView> table = load_table(file.file(), *target.table)) {
      tables.push_back(std::move(*table));
    } else {
      io.err << target.file << ": no table " << shown_name(*target.table) << "\n";
      // A named table that is not in the file counts as unreadable, and nothing is dumped.
      return kExitUnreadable;
    }
  } catch (const std::exception& failure) {
    io.err << target.file << ": the table names cannot be read (" << describe_failure(failure)
           << "); run `tpsutil check`\n";
    return kExitUnreadable;
  }

  std::unique_ptr<Sink> sink;
  // This non-owning pointer is kept only to ask write_failed, which the Sink interface does not
  // offer.
  CsvSink* csv = nullptr;
  if (parsed.format == "csv") {
    auto owned = std::make_unique<CsvSink>(target.file, parsed.out_directory, io);
    csv = owned.get();
    sink = std::move(owned);
  } else {
    sink = std::make_unique<JsonSink>(io.out);
  }
  bool whole = true;
  for (const TableView& table : tables) {
    if (!dump_table(file.file(), table, *sink, io)) whole = false;
    // A CSV file that cannot be created or written ends the run at once with kExitCannotCreate,
    // leaving the remaining tables undumped.
    if (csv && csv->write_failed()) return kExitCannotCreate;
  }
  sink->finish();
  file.end_view();
  // kExitInconsistent reports that at least one table was unreadable or only partly dumped.
  return whole ? kExitOk : kExitInconsistent;
}

}  // namespace tpsutil
