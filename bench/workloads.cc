/*
 * Each workload opens a store at a path, times only its measured part with a Stopwatch, then
 * closes it and reports into a WorkloadResult whose error keeps the first failure. load and
 * load_key_table remove the store's files first and report the bytes left on disk. find_every_key
 * and scan_in_order check what they read against checksums from the loaded numbers, so they expect
 * a file made by load with the same count. single_record_commits times each commit alone and
 * follows it with a probe flush kept out of that time. Fixed seeds give each workload the same
 * visiting order on every run and every store.
 */
#include "bench/workloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "bench/disk_limit.h"
#include "bench/probe_io.h"
#include "bench/samples.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// One seed per workload, so the load order and the find order differ yet repeat from run to run.
constexpr uint64_t kLoadSeed = 1;
constexpr uint64_t kFindSeed = 2;
constexpr uint64_t kCommitSeed = 3;

double process_cpu_seconds() {
  timespec t{};
  // Counts the processor time of all the process's threads.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times the measured part of a workload: wall time, and processor time,
// which other processes on a busy machine disturb less.
class Stopwatch {
 public:
  Stopwatch() : wall_(Clock::now()), cpu_(process_cpu_seconds()) {}
  void stop_into(WorkloadResult& result) const {
    result.seconds = seconds_since(wall_);
    result.cpu_seconds = process_cpu_seconds() - cpu_;
  }

 private:
  Clock::time_point wall_;
  double cpu_;
};

// Opens the file; on failure the result carries the reason.
bool opened(Store& store, const std::string& path, WorkloadResult& result) {
  result.error = store.open(path);
  return result.error.empty();
}

// The store is closed even after a failure; its error is kept only when nothing failed earlier.
void close_into(Store& store, WorkloadResult& result) {
  std::string error = store.close();
  if (result.error.empty()) result.error = error;
}

// Sorts the caller's vector in place. The index min(n-1, n*99/100) gives 99 for 100 samples, 247
// for 250, and 0 for one.
double percentile_99(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

}  // namespace

uint64_t bytes_on_disk(const std::vector<std::string>& paths) {
  uint64_t total = 0;
  for (const std::string& p : paths) {
    struct stat st;
    // A file that stat cannot find adds nothing, so files a store did not create cost no bytes.
    if (::stat(p.c_str(), &st) == 0) total += uint64_t(st.st_size);
  }
  return total;
}

WorkloadResult load(Store& store, const std::string& path, uint32_t count, uint32_t batch,
                    Order order) {
  WorkloadResult result;
  for (const std::string& f : store.files_of(path)) ::unlink(f.c_str());  // a new file
  if (!opened(store, path, result)) return result;
  std::vector<uint32_t> rows = visiting_order(count, order, kLoadSeed);
  Stopwatch stopwatch;
  // One transaction per batch: 10 records in batches of 4 commit as 4, 4 and 2. An error stops
  // both loops.
  for (uint32_t done = 0; done < count && result.error.empty();) {
    result.error = store.begin();
    uint32_t end = std::min(count, done + batch);
    for (; done < end && result.error.empty(); ++done) {
      Record record = make_record(loaded_number(rows[done]));
      result.error = store.put(record.data(), kRecordLength, kKeyLength);
    }
    // No commit after a failed put; close follows with the transaction still open.
    if (result.error.empty()) result.error = store.commit();
  }
  stopwatch.stop_into(result);
  // The full count, even when an error stopped the load early.
  result.operations = count;
  close_into(store, result);
  // Measured after close, so anything close writes is counted.
  result.bytes_on_disk = bytes_on_disk(store.files_of(path));
  return result;
}

WorkloadResult find_every_key(Store& store, const std::string& path, uint32_t count) {
  WorkloadResult result;
  if (!opened(store, path, result)) return result;
  std::vector<uint32_t> rows = visiting_order(count, Order::random, kFindSeed);
  // The expected checksums are computed before timing starts.
  std::vector<uint64_t> expected(count);
  // Done before the stopwatch starts, so only the lookups are timed.
  for (uint32_t i = 0; i < count; ++i) expected[i] = expected_checksum(loaded_number(rows[i]));
  uint8_t key[kKeyLength];
  uint32_t found = 0;
  uint32_t wrong = 0;
  Stopwatch stopwatch;
  for (uint32_t i = 0; i < count && result.error.empty(); ++i) {
    make_key(loaded_number(rows[i]), key);
    uint64_t checksum = 0;
    // A store error sets result.error and ends the loop; a key that is not found only leaves
    // `found` short.
    if (store.find(key, kKeyLength, &checksum, &result.error)) {
      ++found;
      wrong += checksum != expected[i];
    }
  }
  stopwatch.stop_into(result);
  result.operations = count;
  // A store error takes precedence over the count and checksum mismatch.
  if (result.error.empty() && (found != count || wrong != 0)) {
    result.error = "found " + std::to_string(found) + " of " + std::to_string(count) + " keys, " +
                   std::to_string(wrong) + " with wrong data";
  }
  close_into(store, result);
  return result;
}

WorkloadResult scan_in_order(Store& store, const std::string& path, uint32_t count) {
  WorkloadResult result;
  if (!opened(store, path, result)) return result;
  uint32_t seen = 0;
  bool in_order = true;
  uint8_t previous[kKeyLength] = {};
  uint64_t sum = 0;
  Stopwatch stopwatch;
  result.error = store.scan([&](const uint8_t* key, size_t key_length, const uint8_t* data,
                                size_t data_length) {
    // Keys must rise strictly: a repeated key makes memcmp return 0 and also counts as out of
    // order. The first key has nothing to compare with.
    if (key_length != kKeyLength || (seen > 0 && std::memcmp(previous, key, kKeyLength) >= 0)) {
      in_order = false;
    }
    // A key of the wrong length is not copied, so the next key is compared with the last key of
    // the right length.
    if (key_length == kKeyLength) std::memcpy(previous, key, kKeyLength);
    sum += data_checksum(data, data_length);
    ++seen;
  });
  stopwatch.stop_into(result);
  result.operations = seen;
  uint64_t expected_sum = 0;
  // Sums the checksums of loaded numbers 0 to count-1 after timing; a sum does not depend on the
  // order the scan returned them.
  for (uint32_t i = 0; i < count; ++i) expected_sum += expected_checksum(loaded_number(i));
  if (result.error.empty() && (seen != count || !in_order || sum != expected_sum)) {
    result.error = "scan saw " + std::to_string(seen) + " of " + std::to_string(count) +
                   " records" + (in_order ? "" : ", out of order") +
                   (sum == expected_sum ? "" : ", wrong data");
  }
  close_into(store, result);
  return result;
}

WorkloadResult single_record_commits(Store& store, const std::string& path, uint32_t loaded,
                                     uint32_t commits, const std::string& probe_directory) {
  WorkloadResult result;
  FlushProbe probe;
  result.error = probe.open(probe_directory);
  if (!result.error.empty() || !opened(store, path, result)) return result;
  // New keys spread over the whole file: each commit touches its own leaf.
  std::vector<uint32_t> rows = visiting_order(commits, Order::random, kCommitSeed);
  // Spaces the new keys over the loaded range: 1,000,000 loaded and 1,000 commits give a spread of
  // 1,000, so the keys come from gap_number(0), gap_number(1000), and so on. When commits exceed
  // loaded, or either is 0, the spread is 1.
  const uint32_t spread = std::max<uint32_t>(1, loaded / std::max<uint32_t>(1, commits));
  std::vector<double> samples;
  std::vector<double> flushes;
  samples.reserve(commits);
  flushes.reserve(commits);
  Stopwatch stopwatch;
  for (uint32_t i = 0; i < commits && result.error.empty(); ++i) {
    Record record = make_record(gap_number(rows[i] * spread));
    // Each commit is timed on its own clock so the probe flush after it is not part of the sample.
    Clock::time_point one = Clock::now();
    result.error = store.begin();
    if (result.error.empty()) result.error = store.put(record.data(), kRecordLength, kKeyLength);
    if (result.error.empty()) result.error = store.commit();
    double seconds = seconds_since(one);
    samples.push_back(seconds);
    result.seconds += seconds;
    double flush = probe.flush_once();
    // A failed flush ends the loop through result.error unless an earlier error is already there.
    if (flush < 0 && result.error.empty()) result.error = probe.error();
    flushes.push_back(flush);
    result.flush_seconds += flush;
  }
  double wall = result.seconds;
  stopwatch.stop_into(result);
  // stop_into overwrote seconds with the whole span, including the probe flushes; cpu_seconds
  // still covers that whole span.
  result.seconds = wall;  // the commits only, without the probe flushes
  // Fewer than `commits` when an error stopped the loop early.
  result.operations = uint32_t(samples.size());
  result.flushes = uint32_t(flushes.size());
  result.median_seconds = median(samples);
  result.p99_seconds = percentile_99(samples);
  result.flush_median_seconds = median(flushes);
  close_into(store, result);
  return result;
}

WorkloadResult load_key_table(KeyTableStore& store, const std::string& path, uint32_t count,
                              uint32_t batch) {
  WorkloadResult result;
  for (const std::string& f : store.files_of(path)) ::unlink(f.c_str());  // a new file
  result.error = store.open(path, /*create=*/true);
  if (!result.error.empty()) return result;
  Stopwatch stopwatch;
  for (uint32_t done = 0; done < count && result.error.empty();) {
    result.error = store.begin();
    uint32_t end = std::min(count, done + batch);
    // Rows are added in key order, 0 to count-1.
    for (; done < end && result.error.empty(); ++done) result.error = store.add(make_key_row(done));
    if (result.error.empty()) result.error = store.commit();
  }
  stopwatch.stop_into(result);
  result.operations = count;
  std::string closed = store.close();
  if (result.error.empty()) result.error = closed;
  result.bytes_on_disk = bytes_on_disk(store.files_of(path));
  return result;
}

WorkloadResult build_table_key(KeyTableStore& store, const std::string& path, BuiltKey key,
                               uint32_t count) {
  WorkloadResult result;
  // Opens without creating, so the table must already exist, as load_key_table leaves it.
  result.error = store.open(path, /*create=*/false);
  if (!result.error.empty()) return result;
  Stopwatch stopwatch;
  result.error = store.build(key, &result.build);
  stopwatch.stop_into(result);
  result.operations = count;
  // Checked after the stopwatch stops, so only the build is timed.
  if (result.error.empty()) result.error = store.check_built(key, count);
  std::string closed = store.close();
  if (result.error.empty()) result.error = closed;
  // Measured after close, so the size includes the built key.
  result.bytes_on_disk = bytes_on_disk(store.files_of(path));
  return result;
}

}  // namespace bench
