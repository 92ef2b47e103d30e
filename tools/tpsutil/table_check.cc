/*
 * Checks one table's stored records against its definition, collecting problems and notes into
 * TableFindings. TableChecker::run builds key descriptors, then makes one pass over the table's
 * records, sorting them by kind. That pass counts key entries per key, collects data record
 * numbers in ascending order, reads counter records and follows memo chunks as runs per record and
 * memo. check_counters then compares the counters with those counts, and check_key rebuilds each
 * stored key's entries from the data records and diffs them against the stored entries.
 * check_table_numbers separately finds tables sharing a number and records whose table number no
 * table name refers to.
 */
#include "table_check.h"

#include <algorithm>
#include <map>

#include "read_only_file.h"
#include "record_decoder.h"
#include "tps/base/bytes.h"
#include "tps/errors/errors.h"
#include "tps/key/key_descriptor.h"
#include "tps/key/key_record.h"
#include "tps/table/memo_chunks.h"
#include "tps/table/record_keys.h"

namespace tpsutil {

namespace {

// Problems listed per table; a badly damaged table says how many more it has.
constexpr size_t kMaxListedProblems = 50;
// Record numbers listed in one problem.
constexpr size_t kMaxListedRecords = 5;

using Entries = std::vector<tps::Bytes>;

// The record number is the entry's last four bytes, read big-endian, so the entry must be at least
// four bytes long.
uint32_t entry_record(const tps::Bytes& entry) { return tps::load_u32be(entry.data() + entry.size() - 4); }

std::string record_list(const std::vector<uint32_t>& records) {
  std::string text;
  // Lists at most kMaxListedRecords numbers. For example, {3, 7, 9, 11, 12, 20} gives "3, 7, 9,
  // 11, 12, ... (6 in all)".
  for (size_t i = 0; i < records.size() && i < kMaxListedRecords; ++i) text += (i ? ", " : "") + std::to_string(records[i]);
  if (records.size() > kMaxListedRecords) text += ", ... (" + std::to_string(records.size()) + " in all)";
  return text;
}

// The chunks of one memo of one record, followed as they come in key order.
struct MemoRun {
  uint32_t record = 0;
  uint8_t memo = 0;
  uint32_t next_sequence = 0;  // the sequence number the next chunk must carry
  uint64_t bytes = 0;          // chunk bytes so far
  uint32_t blob_size = 0;      // the size a BLOB's first chunk gives
  bool blob_size_read = false;
  bool gap_reported = false;
};

class TableChecker {
 public:
  TableChecker(tps::FileObject& file, const TableView& table, TableFindings& findings)
      : tree_(file), table_(table), layout_(table.layout), findings_(findings) {}

  // Order matters: survey fills records_, key_entries_ and counters_, which check_counters and
  // check_key then read.
  void run() {
    if (!table_.readable()) {
      problem("the stored definition cannot be used: " + table_error_text(table_));
      return;
    }
    if (!table_.has_locale) note("no locale record: keys are read with the default collation and text as ANSI");
    const tps::DeclarationResult keys = tps::build_key_descriptors(layout_, keys_);
    if (!keys.ok()) {
      problem("the keys cannot be checked: " + declaration_error_text(keys));
      // With no usable descriptors, no key is checked, but the survey and the counter checks still
      // run.
      keys_.clear();
    }
    // Sized by the declared keys even when the descriptors failed, so see_key_entry and
    // check_counters can index it by key number.
    key_entries_.assign(layout_.keys.size(), 0);
    survey();
    findings_.records = uint32_t(records_.size());
    check_counters();
    for (const tps::KeyDescriptor& key : keys_) check_key(key);
  }

  // Past kMaxListedProblems, problems are only counted. finish must be called once afterwards to
  // report that count; check_table calls it even when run threw.
  void problem(std::string text) {
    if (findings_.problems.size() < kMaxListedProblems) {
      findings_.problems.push_back(std::move(text));
    } else {
      ++unlisted_;
    }
  }

  void finish() {
    if (unlisted_) findings_.problems.push_back(std::to_string(unlisted_) + " more problems not listed");
  }

 private:
  void note(std::string text) { findings_.notes.push_back(std::move(text)); }

  std::string key_name(size_t key) const {
    return "key " + std::to_string(key + 1) + " " + shown_name(layout_.keys[key].label);
  }
  std::string memo_name(uint8_t memo) const {
    return "memo " + std::to_string(memo + 1) + " " + memo_label(layout_.memos[memo]);
  }
  // Binary search is valid only because records_ stays ascending. During survey, only the data
  // records visited so far are in records_, so start_memo_run relies on a record's data coming
  // before its memo chunks in key order.
  bool record_exists(uint32_t record) const { return std::binary_search(records_.begin(), records_.end(), record); }

  // --- One pass over every record of the table -------------------------------

  void survey() {
    // Each callback returns true so that the walk continues over every record under the table's
    // prefix.
    for_each_record(tree_, tps::table_key_prefix(table_.number), [this](const tps::RecordRef& ref) {
      const tps::RecordNode& r = *ref.record;
      const tps::RecordKeyParts parts = tps::decode_record_key(r.bytes(), r.key_length);
      switch (parts.kind) {
        case tps::RecordKind::kKey: see_key_entry(parts.type); break;
        case tps::RecordKind::kData: see_data_record(parts.record, r.data_length()); break;
        case tps::RecordKind::kCounter: see_counter(parts.index, r.data(), r.data_length()); break;
        case tps::RecordKind::kLocale:
          if (r.data_length() != tps::kLocaleDataLength) problem("the locale record is damaged");
          break;
        case tps::RecordKind::kMemo: see_memo_chunk(parts, r.data(), r.data_length()); break;
        // Definition records belong to a table and raise no problem.
        case tps::RecordKind::kDefinition: break;
        default: ++unknown_records_; break;
      }
      return true;
    });
    // Nothing follows the last memo chunk to close its run, so the run is closed here.
    end_memo_run();
    for (const auto& [key, count] : undeclared_key_entries_)
      problem(std::to_string(count) + " entries of key number " + std::to_string(key + 1) +
              ", which the table does not declare");
    if (unknown_records_) problem(std::to_string(unknown_records_) + " records of a type a table cannot hold");
    if (!short_records_.empty())
      problem("data records whose length is not the record length " + std::to_string(layout_.record_length) + ": " +
              record_list(short_records_));
  }

  // Key numbers beyond the declared keys are tallied per number and reported once each after the
  // pass.
  void see_key_entry(uint8_t key) {
    if (key < key_entries_.size()) {
      ++key_entries_[key];
    } else {
      ++undeclared_key_entries_[key];
    }
  }

  void see_data_record(uint32_t record, size_t length) {
    records_.push_back(record);  // key order is record number order
    if (length != layout_.record_length) short_records_.push_back(record);
  }

  void see_counter(uint8_t index, const uint8_t* data, size_t length) {
    const std::optional<tps::CounterValues> values = tps::decode_counter_data(data, length);
    if (!values) {
      problem("the counter record " + counter_name(index) + " is damaged");
      return;
    }
    // A later counter record with the same index replaces an earlier one.
    counters_[index] = Counter{values->count, values->mark};
  }

  std::string counter_name(uint8_t index) const {
    if (index == tps::kTableCounterIndex) return "of the table";
    return index < layout_.keys.size() ? "of " + key_name(index) : "of key number " + std::to_string(index + 1);
  }

  // --- Memo chunks -------------------------------------------------------

  void see_memo_chunk(const tps::RecordKeyParts& parts, const uint8_t* data, size_t length) {
    // The chunks of one memo of one record arrive together in key order, so a change of record or
    // memo closes the previous run and starts a new one.
    if (!run_ || run_->record != parts.record || run_->memo != parts.memo) {
      end_memo_run();
      run_ = MemoRun{parts.record, parts.memo};
      start_memo_run();
    }
    MemoRun& run = *run_;
    // A gap is reported once per run, and only for runs whose record and memo exist. For example,
    // chunks 0, 1, 3 report "chunk 3 where chunk 2 should be". next_sequence then becomes 4, so
    // later chunks are judged from what was actually seen.
    if (parts.sequence != run.next_sequence && !run.gap_reported && run_known_) {
      problem(memo_name(run.memo) + " of record " + std::to_string(run.record) + ": chunk " +
              std::to_string(parts.sequence) + " where chunk " + std::to_string(run.next_sequence) +
              " should be (the chunks must run 0, 1, 2, ... without a gap)");
      run.gap_reported = true;
    }
    // The BLOB size is read little-endian from the start of chunk 0. run.bytes still counts those
    // prefix bytes, and end_memo_run subtracts them.
    if (parts.sequence == 0 && length >= tps::kBlobSizePrefixLength) {
      run.blob_size = tps::load_u32le(data);
      run.blob_size_read = true;
    }
    run.next_sequence = uint32_t(parts.sequence) + 1;
    run.bytes += length;
  }

  // A new memo: chunks of a record or memo the table does not have are
  // reported once per record, not per chunk.
  void start_memo_run() {
    const MemoRun& run = *run_;
    run_known_ = false;
    if (!record_exists(run.record)) {
      // The runs of one record are consecutive, so comparing with the previous orphan lists a
      // record with several orphaned memos only once.
      if (run.record != last_orphan_record_) orphan_records_.push_back(run.record);
      last_orphan_record_ = run.record;
      return;
    }
    if (run.memo >= layout_.memos.size()) {
      problem("memo chunks of memo number " + std::to_string(run.memo + 1) + " in record " +
              std::to_string(run.record) + ", which the table does not declare");
      return;
    }
    run_known_ = true;
  }

  void end_memo_run() {
    // Unknown runs were already reported when they started; they are simply dropped here.
    if (!run_ || !run_known_) {
      run_.reset();
      return;
    }
    const MemoRun& run = *run_;
    const tps::MemoDeclaration& memo = layout_.memos[run.memo];
    const std::string where = memo_name(run.memo) + " of record " + std::to_string(run.record);
    // Only non-BLOB memos have a size limit to check, and it is compared with the summed chunk
    // bytes.
    if (!memo.is_blob() && run.bytes > memo.size) {
      problem(where + " holds " + std::to_string(run.bytes) + " bytes, more than its declared size " +
              std::to_string(memo.size));
    }
    // After a gap the byte total is incomplete, so the BLOB size is not compared.
    if (memo.is_blob() && !run.gap_reported) {
      if (!run.blob_size_read) {
        problem(where + ": the first chunk is too short to hold the BLOB's size");
      } else if (run.bytes - tps::kBlobSizePrefixLength != run.blob_size) {
        problem(where + ": the chunks hold " + std::to_string(run.bytes - tps::kBlobSizePrefixLength) +
                " bytes where the BLOB's size says " + std::to_string(run.blob_size));
      }
    }
    run_.reset();
  }

  // --- Counters ------------------------------------------------------------

  void check_counters() {
    if (!orphan_records_.empty())
      problem("memo chunks of records that do not exist: " + record_list(orphan_records_));
    const auto table = counters_.find(tps::kTableCounterIndex);
    if (table == counters_.end()) {
      if (!damaged_counter(tps::kTableCounterIndex)) problem("the table has no counter record");
    } else if (table->second.count != records_.size()) {
      problem("the table's counter says " + std::to_string(table->second.count) + " records; the table holds " +
              std::to_string(records_.size()));
    }
    for (size_t k = 0; k < layout_.keys.size(); ++k) {
      // Dynamic keys are skipped because they keep no counter record.
      if (layout_.keys[k].has(tps::key_attr::kDynamic)) continue;
      const auto counter = counters_.find(uint8_t(k));
      if (counter == counters_.end()) {
        if (!damaged_counter(uint8_t(k))) problem(key_name(k) + " has no counter record");
        continue;
      }
      if (counter->second.count != key_entries_[k])
        problem(key_name(k) + ": its counter says " + std::to_string(counter->second.count) +
                " entries; the key holds " + std::to_string(key_entries_[k]));
      // A nonzero mark is a note rather than a problem. check_key uses the same mark to excuse
      // entries from that record on.
      if (counter->second.mark != 0)
        note(key_name(k) + " is out of date from record " + std::to_string(counter->second.mark) +
             " (a BUILD of the key completes it)");
    }
    // Any counter index that is neither the table's nor a declared key's is reported.
    for (const auto& [index, values] : counters_) {
      if (index != tps::kTableCounterIndex && index >= layout_.keys.size())
        problem("a counter record of key number " + std::to_string(index + 1) + ", which the table does not declare");
    }
  }

  // A counter record that exists but was reported damaged is not also missing.
  bool damaged_counter(uint8_t index) {
    const tps::Bytes key = tps::counter_record_key(table_.number, index);
    // find_exact is turned into a bool: a counter key that is present but absent from counters_
    // failed to decode, and was already reported as damaged.
    return static_cast<bool>(tree_.find_exact(key.data(), key.size()));
  }

  // --- Keys ----------------------------------------------------------------

  void check_key(const tps::KeyDescriptor& key) {
    const size_t k = key.number;
    if (key.is_dynamic()) {
      note(key_name(k) + " is a dynamic index: its entries are built on demand and not kept in the file");
      return;
    }
    Entries expected = expected_entries(key);
    Entries stored = stored_entries(key);
    // set_difference and report_shared_values both need sorted input. Because the differences work
    // on sorted ranges, an entry stored twice but expected once shows up as one extra.
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    // Keys that allow duplicates may legitimately share values, so only keys without duplicates
    // are searched for shared values.
    if (!key.dup()) report_shared_values(key, expected);

    const auto counter = counters_.find(uint8_t(k));
    const uint32_t mark = counter == counters_.end() ? 0 : counter->second.mark;
    // With mark 500, for example, a missing entry for record 600 is excused. An extra entry for
    // record 600 is excused only when key.is_index() holds.
    auto exempt = [mark](const tps::Bytes& entry) { return mark != 0 && entry_record(entry) >= mark; };

    Entries missing, extra;
    std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(), std::back_inserter(missing));
    std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::vector<uint32_t> missing_records, extra_records;
    for (const tps::Bytes& entry : missing)
      if (!exempt(entry)) missing_records.push_back(entry_record(entry));
    for (const tps::Bytes& entry : extra)
      if (!(key.is_index() && exempt(entry))) extra_records.push_back(entry_record(entry));
    // The entries were sorted by key value, so the record numbers are re-sorted before they are
    // listed.
    std::sort(missing_records.begin(), missing_records.end());
    std::sort(extra_records.begin(), extra_records.end());
    if (!missing_records.empty()) problem(key_name(k) + ": no entry for records " + record_list(missing_records));
    if (!extra_records.empty()) problem(key_name(k) + ": " + extra_text(extra_records));
  }

  std::string extra_text(const std::vector<uint32_t>& records) const {
    std::vector<uint32_t> gone;
    for (uint32_t record : records)
      if (!record_exists(record)) gone.push_back(record);
    std::string text = std::to_string(records.size()) + " entries that no data record gives, for records " +
                       record_list(records);
    // Extra entries whose data record is absent are listed again on their own.
    if (!gone.empty()) text += "; records that do not exist: " + record_list(gone);
    return text;
  }

  // Two records with one value in a key without duplicates: only one can
  // have its entry, so say why the other is missing.
  void report_shared_values(const tps::KeyDescriptor& key, const Entries& sorted) {
    // After sorting, equal key parts are adjacent, so each entry is compared only with the one
    // before it. Three records sharing one value give two problems: first with second, and second
    // with third.
    const size_t part = key.key_part_length();
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (std::equal(sorted[i].begin(), sorted[i].begin() + part, sorted[i - 1].begin()))
        problem(key_name(key.number) + ": records " + std::to_string(entry_record(sorted[i - 1])) + " and " +
                std::to_string(entry_record(sorted[i])) + " have the same value in a key without duplicates");
    }
  }

  // The entries every data record gives, built as a write builds them.
  Entries expected_entries(const tps::KeyDescriptor& key) {
    Entries entries;
    const tps::KeyCollation collation{&table_.locale, table_.oem};
    // Entries are rebuilt from the data records of the current pass, not from records_, with the
    // table's locale and its oem setting as collation.
    for_each_record(tree_, tps::typed_key_prefix(table_.number, tps::record_type::kData), [&](const tps::RecordRef& ref) {
      const tps::RecordKeyParts parts = tps::decode_record_key(ref.record->bytes(), ref.record->key_length);
      if (parts.kind != tps::RecordKind::kData) return true;
      const tps::Bytes buffer = record_buffer(table_, ref.record->data(), ref.record->data_length());
      // Records that are blank for the key's OPT rule get no entry, matching a write.
      if (!tps::is_blank_for_opt(key, buffer.data())) {
        const tps::KeyRecord entry =
            tps::make_key_record(table_.number, key, collation, buffer.data(), parts.record);
        entries.emplace_back(entry.bytes.begin(), entry.bytes.end());
      }
      return true;
    });
    return entries;
  }

  // The key's stored entries. Entries whose length or key part does not fit
  // the key cannot be compared and are reported as damaged.
  Entries stored_entries(const tps::KeyDescriptor& key) {
    Entries entries;
    size_t misfits = 0;
    for_each_record(tree_, tps::key_prefix(table_.number, key.number), [&](const tps::RecordRef& ref) {
      const tps::RecordNode& r = *ref.record;
      // Only entries whose total and key-part lengths match the descriptor are compared. This also
      // guarantees that entry_record and report_shared_values read within bounds.
      if (r.length != key.record_length() || r.key_length != key.key_part_length()) {
        ++misfits;
        return true;
      }
      entries.emplace_back(r.bytes(), r.bytes() + r.length);
      return true;
    });
    if (misfits)
      problem(key_name(key.number) + ": " + std::to_string(misfits) +
              " entries whose length does not fit the key (damaged, or written for another definition)");
    return entries;
  }

  tps::PageTree tree_;
  const TableView& table_;
  const tps::TableDeclaration& layout_;
  TableFindings& findings_;
  std::vector<tps::KeyDescriptor> keys_;

  std::vector<uint32_t> records_;           // data record numbers, ascending
  std::vector<uint32_t> short_records_;     // data records of another length
  std::vector<uint32_t> key_entries_;       // entries stored per declared key
  std::map<uint8_t, uint32_t> undeclared_key_entries_;
  std::map<uint8_t, Counter> counters_;     // readable counter records by index
  size_t unknown_records_ = 0;
  std::optional<MemoRun> run_;
  bool run_known_ = false;                  // the run's record and memo exist
  std::vector<uint32_t> orphan_records_;
  uint32_t last_orphan_record_ = 0;
  size_t unlisted_ = 0;
};

}  // namespace

TableFindings check_table(tps::FileObject& file, const TableView& table) {
  TableFindings findings;
  findings.name = shown_name(table.name);
  findings.number = table.number;
  TableChecker checker(file, table, findings);
  try {
    checker.run();
  } catch (const std::exception& failure) {
    checker.problem("reading stopped: " + describe_failure(failure));
  }
  checker.finish();
  return findings;
}

std::vector<std::string> check_table_numbers(tps::FileObject& file, const std::vector<TableView>& tables) {
  std::vector<std::string> problems;
  std::map<uint32_t, std::vector<std::string>> names_by_number;
  for (const TableView& table : tables)
    if (table.error != tps::error::kInvalidDataFile) names_by_number[table.number].push_back(shown_name(table.name));
  for (const auto& [number, names] : names_by_number) {
    if (names.size() > 1)
      problems.push_back("tables " + names[0] + " and " + names[1] + " share the table number " + std::to_string(number));
  }
  if (file.header().change_counter() == 0) return problems;
  try {
    // One descent per table number present: the first record after each
    // number's last possible key.
    tps::PageTree tree(file);
    tps::Bytes probe;
    bool short_key_reported = false;
    // An empty probe starts at the first record of the file.
    for (tps::RecordRef ref = tree.find_first_after(probe.data(), probe.size()); ref;) {
      const tps::RecordNode& r = *ref.record;
      // Each record found must sort after the probe. Otherwise the loop could run forever, so it
      // throws instead.
      if (tps::compare_keys(r.bytes(), r.key_length, probe.data(), probe.size()) <= 0) throw DisorderedRecords();
      if (r.key_length == 0 || r.bytes()[0] >= tps::record_type::kTableName) break;  // file-wide records follow
      if (r.key_length < tps::kTableNumberLength) {
        if (!short_key_reported) problems.push_back("records whose keys are too short for a table number");
        short_key_reported = true;
        // A key too short to hold a table number is stepped past by probing from that key itself.
        probe.assign(r.bytes(), r.bytes() + r.key_length);
        ref = tree.find_first_after(probe.data(), probe.size());
        continue;
      }
      // The table number is the key's first four bytes, read big-endian.
      const uint32_t number = tps::load_u32be(r.bytes());
      if (!names_by_number.count(number))
        problems.push_back("records of table number " + std::to_string(number) + ", which no table name refers to");
      // Stops at the largest number, because number + 1 would wrap to 0 and restart the walk.
      if (number == 0xFFFFFFFF) break;
      // Skips every record of this table in one descent. For example, with records of tables 3 and
      // 7, probing past prefix 4 lands on table 7, and the next probe past prefix 8 reaches
      // whatever follows.
      probe = tps::table_key_prefix(number + 1);
      ref = tree.find_first_after(probe.data(), probe.size());
    }
  } catch (const std::exception& failure) {
    problems.push_back("the table numbers cannot be surveyed: " + describe_failure(failure));
  }
  return problems;
}

}  // namespace tpsutil
