#include "school_workloads.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "school_timing.h"

namespace school {

namespace {

namespace fs = std::filesystem;

constexpr int kLookups = 2000;          // sign-in lookups timed
constexpr int kSubjectReads = 50;       // subjects listed with their pupils
constexpr int kSubjectsInARow = 1000;   // the same, one after another, timed whole
constexpr int kParagraphChanges = 100;  // LOGOUT/PUT/COMMIT cycles
constexpr int kOneCommitRecords = 100;  // records added with a commit each
constexpr uint32_t kSeed = 7;

// The processor time this process has spent in the kernel: its page faults
// (new memory, first touches of mapped files) and its system calls.
double kernel_millis() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

uint64_t directory_bytes(const fs::path& dir) {
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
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

// Pupils added one by one, each with its own commit, its disk work traced
// and made again raw.
bool time_one_commit_adds(SchoolStore& store, const Data& data, Figures& f) {
  std::vector<double> times, replays, flushes, kib, reads, without_flushes;
  for (int i = 0; i < kOneCommitRecords; ++i) {
    school::PupilRow p = data.pupils[size_t(i) % data.pupils.size()];
    p.number = int32_t(data.pupils.size() + 1 + size_t(i));
    store.trace_disk();
    const auto before = store.disk_totals();
    const auto start = Clock::now();
    if (!store.add_one(p)) {
      std::fprintf(stderr, "one-commit add failed\n");
      return false;
    }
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
  return true;
}

}  // namespace

Figures time_bulk_load(SchoolStore& store, const school::Data& data) {
  const auto start = Clock::now();
  if (!store.load(data)) {
    std::fprintf(stderr, "load failed\n");
    return {{kWorkloadFailed, 1}};
  }
  return {{kBulkLoad, micros_since(start) / 1000}};
}

Figures run_workloads(SchoolStore& store, const school::Data& data, const fs::path& dir) {
  Figures f;
  // A workload that fails ends the run; the figures say so.
  auto failed = [&] {
    f[kWorkloadFailed] = 1;
    return f;
  };
  const double mapped_at_start = mapped_file_mib();  // the program's own code
  std::mt19937 random(kSeed);
  // What a workload wrote to the disk, for a store that counts it: the
  // write volume the file format asks for, against the file's size.
  auto note_disk_work = [&](const std::string& workload, auto run) {
    const auto before = store.disk_totals();
    const bool ok = run();
    const auto after = store.disk_totals();
    if (before && after) {
      f[workload + ": MiB written"] =
          double(after->bytes_written - before->bytes_written) / (1 << 20);
      f[workload + ": flushes"] = double(after->flushes - before->flushes);
    }
    return ok;
  };
  auto start = Clock::now();
  const double kernel_at_start = kernel_millis();
  if (!note_disk_work("bulk load", [&] { return store.load(data); })) {
    std::fprintf(stderr, "load failed\n");
    return failed();
  }
  f[kBulkLoad] = micros_since(start) / 1000;
  f["bulk load: of it, in the kernel (ms)"] = kernel_millis() - kernel_at_start;
  f["file size (MiB)"] = double(directory_bytes(dir)) / (1 << 20);

  // The subjects and teachers asked for are drawn before the timing, in the
  // same order for every store.
  auto draw_subjects = [&](int count) {
    std::vector<const school::SubjectRow*> drawn;
    for (int i = 0; i < count; ++i)
      drawn.push_back(&data.subjects[random() % data.subjects.size()]);
    return drawn;
  };
  const auto teachers = draw_subjects(kLookups);
  const double sign_in = median_micros(kLookups, "sign-in", [&](int i) {
    return store.sign_in(teachers[size_t(i)]->dni) || teachers[size_t(i)]->dni == 0;
  });
  if (sign_in < 0) return failed();
  f["sign-in lookup (us)"] = sign_in;

  size_t bytes = 0;
  const auto subjects = draw_subjects(kSubjectReads);
  const auto before_subjects = store.disk_totals();
  const double subject_read = median_micros(kSubjectReads, "subject read", [&](int i) {
    return store.subject_pupils(subjects[size_t(i)]->number, bytes) > 0;
  });
  if (subject_read < 0) return failed();
  f["one subject's pupils, name order, 2 paragraphs (us)"] = subject_read;
  const auto after_subjects = store.disk_totals();

  // The same subject over and over: what a teacher going back to the list
  // meets, with the pages already read.
  const int32_t again = draw_subjects(1).front()->number;
  const double same_again = median_micros(
      kSubjectReads, "subject read", [&](int) { return store.subject_pupils(again, bytes) > 0; });
  if (same_again < 0) return failed();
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
  if (records_only < 0) return failed();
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
  if (!time_batched_reads(store, data, draw_subjects, f, mapped_traces)) return failed();
  if (!mapped_traces.empty() && !bench::save_read_traces(dir / kSubjectReadTraces, mapped_traces))
    std::fprintf(stderr, "could not save the subject reads' traces\n");

  std::vector<const school::PupilRow*> changed;
  for (int i = 0; i < kParagraphChanges; ++i)
    changed.push_back(&data.pupils[random() % data.pupils.size()]);
  const auto before_changes = store.disk_totals();
  const double change = median_micros(kParagraphChanges, "paragraph change", [&](int i) {
    const school::PupilRow& p = *changed[size_t(i)];
    return store.change_paragraph(p.number, p.paragraph_a + " Actualizado.");
  });
  if (change < 0) return failed();
  f["paragraph change, LOGOUT/PUT/COMMIT (us)"] = change;
  if (const auto after = store.disk_totals(); before_changes && after)
    f["paragraph change: reads"] = double(after->reads - before_changes->reads) / kParagraphChanges;

  start = Clock::now();
  bytes = 0;
  if (store.export_all(bytes) != int(data.pupils.size())) {
    std::fprintf(stderr, "export failed\n");
    return failed();
  }
  f["full export scan (ms)"] = micros_since(start) / 1000;

  store.trace_disk();
  start = Clock::now();
  if (!note_disk_work("full key rebuild", [&] { return store.rebuild_keys(); })) {
    std::fprintf(stderr, "key rebuild failed\n");
    return failed();
  }
  f["full key rebuild (ms)"] = micros_since(start) / 1000;
  // The writes and flushes the file format asks of the rebuild, made again
  // raw: the share of it no store of this format can go below.
  if (const std::optional<SchoolStore::DiskReplay> replay = store.replay_disk_trace())
    f["full key rebuild: its writes+flushes raw (ms)"] = replay->micros / 1000;

  if (!time_one_commit_adds(store, data, f)) return failed();
  // The peak memory counts the pages of the files a store reads through a
  // mapping, which are the page cache's, not the store's own; by the end
  // every file page read is among them.
  f["peak memory: of it, the files' pages mapped (MiB)"] = mapped_file_mib() - mapped_at_start;
  return f;
}

}  // namespace school
