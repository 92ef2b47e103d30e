// qv_school_bench: the program's own two tables (subjects and pupil
// records with their paragraphs) worked as the teacher works them, through
// the file statements, side by side with SQLite holding the same rows under
// the same indexes (rollback journal and WAL, synchronous=FULL).
//
//   qv_school_bench DIR [--subjects=50,200,2000] [--pupils=100] [--runs=1]
//
// Each store at each size runs in a child process of its own, so its peak
// memory is its own; so do the checks and counts made on its files after.
// Figures are medians over the repeated operations where an operation
// repeats; loads and scans are timed whole. With --runs=N every size is run N
// times, the stores taking turns, and each figure is the median of its N
// values: on a machine whose speed drifts, one run can be off by a third on
// some rows.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/counting_file_system.h"
#include "bench/disk_limit.h"
#include "bench/memory_limit.h"
#include "bench/read_trace_file.h"
#include "bench/sqlite_read_trace.h"
#include "school_rows.h"
#include "school_store.h"
#include "school_timing.h"
#include "school_workloads.h"
#include "tools/tpsutil/commands.h"
#include "tools/tpsutil/read_only_file.h"
#include "tps/maint/structure_check.h"
#include "tps/page/file_registry.h"

namespace {

namespace fs = std::filesystem;
using school::Figures;
using school::median;
using school::SchoolStore;

constexpr uint32_t kProbeFlushes = 200;  // flushes timed for the disk's limit
// The two-phase commit flushes twice in phase 1 and twice in the log reset.
constexpr double kEngineFlushesPerCommit = 4;

// Opens store `kind` in `dir` (0: this engine, 1: SQLite with its rollback
// journal, 2: SQLite with WAL) and runs `body` on it.
Figures with_store(int kind, const fs::path& dir,
                   const std::function<Figures(SchoolStore&)>& body) {
  if (kind == 0) {
    bench::CountingFileSystem disk;
    tps::FileRegistry::use_file_system(&disk);
    return body(*school::engine_store(dir, disk));
  }
  return body(*school::sqlite_store(dir, kind == 2));
}

std::string figures_text(const Figures& figures) {
  std::string text;
  char line[512];
  for (const auto& [name, value] : figures) {
    std::snprintf(line, sizeof line, "%s\t%.3f\n", name.c_str(), value);
    text += line;
  }
  return text;
}

Figures figures_of(const std::string& text) {
  Figures f;
  for (size_t at = 0; at < text.size();) {
    const size_t tab = text.find('\t', at), end = text.find('\n', at);
    if (tab == std::string::npos || end == std::string::npos || tab > end) break;
    f[text.substr(at, tab - at)] = std::stod(text.substr(tab + 1, end - tab - 1));
    at = end + 1;
  }
  return f;
}

// Runs `body` in a child process of its own and returns its figures; with
// `peak`, the child's peak memory under that name too. Everything the
// benchmark does with a store's files runs in a child; this process only
// gathers figures. A child forked from a process whose heap was filled and
// freed again (by a check that reads a file whole, say) takes over that
// heap: its allocations come out of the freed chunks, which the allocator
// sorts through first, and each page of them is copied at its first write.
// That slowed the engine's bulk load, which allocates a node per record,
// by 40 %, and SQLite's not at all.
Figures in_child(const std::function<Figures()>& body, const char* peak = nullptr) {
  const bench::ChildOutput out = bench::run_in_child_process([&] { return figures_text(body()); });
  Figures f = figures_of(out.bytes);
  if (!out.error.empty()) {
    std::fprintf(stderr, "%s\n", out.error.c_str());
    f[school::kWorkloadFailed] = 1;
  }
  if (peak) f[peak] = double(out.peak_kib) / 1024;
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
  const auto commit = engine.find("one commit per record (us)");
  if (commit == engine.end()) {
    std::printf("disk: the one-record commits were not measured\n");
    return;
  }
  const double commit_micros = commit->second;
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
// table as `tpsutil check` does, in a child process (see in_child): the
// figures stand only for files that hold what was written. Returns the
// problems found, empty when all are sound.
std::string check_engine_files(const fs::path& dir) {
  const bench::ChildOutput out = bench::run_in_child_process([&] {
    std::string problems;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".TPS" && extension != ".tcf") continue;
      std::ostringstream text, err;
      if (tpsutil::check_command({entry.path().string()}, {text, err}) != tpsutil::kExitOk)
        problems += text.str() + err.str();
    }
    return problems;
  });
  return out.error.empty() ? out.bytes
                           : out.bytes + "the check of " + dir.string() + ": " + out.error + "\n";
}

// The first subjects' reads of a store that reads through a mapping, made
// again here through a mapping of each file kept across the subjects, as
// the store keeps its own: what the page faults of those first reads cost.
// Made in a process apart from the store's, so that the mapped pages stay
// out of the store's peak memory.
void replay_subject_reads_mapped(const fs::path& dir, Figures& figures) {
  const fs::path file = dir / school::kSubjectReadTraces;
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
  Figures figures = in_child(
      [&] {
        const school::Data data = school::make_data(subjects, per_subject);
        return with_store(store, dir,
                          [&](SchoolStore& s) { return school::run_workloads(s, data, dir); });
      },
      "peak memory (MiB)");
  figures.merge(in_child([&] {
    Figures f;
    replay_subject_reads_mapped(dir, f);
    // Records in the engine's files (memo chunks and key entries among
    // them), against SQLite's rows and index entries.
    const uint64_t stored = store == 0 ? stored_records(dir) : sqlite_entries(dir);
    f["records or entries stored at the end (thousands)"] = double(stored) / 1000;
    return f;
  }));
  if (store == 0) engine_problems += check_engine_files(dir);
  // The same load again with every memo blank: how much of it is the memo
  // text.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const Figures bare = in_child([&] {
    const school::Data data = school::without_memo_text(school::make_data(subjects, per_subject));
    return with_store(store, dir, [&](SchoolStore& s) { return school::time_bulk_load(s, data); });
  });
  if (const auto load = bare.find(school::kBulkLoad); load != bare.end())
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
  std::set<std::string> failed_stores;  // a workload or a child failed
  for (int subjects : sizes) {
    std::map<std::string, std::vector<Figures>> runs_by_store;
    for (int run = 0; run < runs; ++run)
      for (int s = 0; s < store_count; ++s)
        runs_by_store[stores[s]].push_back(
            run_store(s, root, subjects, per_subject, engine_problems));
    std::map<std::string, Figures> by_store;
    for (const auto& [store, figures] : runs_by_store) {
      by_store[store] = median_figures(figures);
      if (by_store[store].erase(school::kWorkloadFailed) > 0) failed_stores.insert(store);
    }
    std::printf("\n%d subjects, %d pupil records", subjects, subjects * per_subject);
    if (runs > 1) std::printf(" (median of %d runs, the stores taking turns)", runs);
    std::printf("\n");
    // ratio: the engine against the faster of SQLite's two modes
    std::printf("%-52s %12s %14s %12s %8s\n", "workload", "engine", "sqlite journal", "sqlite WAL", "vs best");
    for (const auto& [name, value] : by_store["engine"]) {
      const double journal = by_store["sqlite journal"][name], wal = by_store["sqlite WAL"][name];
      // A mode without the figure (its run failed) is left out.
      const double best = journal > 0 && wal > 0 ? std::min(journal, wal) : std::max(journal, wal);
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
  for (const std::string& store : failed_stores)
    std::fprintf(stderr, "%s: a workload failed; its figures are missing\n", store.c_str());
  if (!engine_problems.empty()) {
    std::fprintf(stderr, "the engine's files are not sound:\n%s", engine_problems.c_str());
    return 1;
  }
  std::printf("\nevery file the engine wrote checked sound (pages, keys, counters, memo chunks)\n");
  return failed_stores.empty() ? 0 : 1;
}
