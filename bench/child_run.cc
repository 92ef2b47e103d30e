/*
 * Runs a workload in a child process and carries its WorkloadResult back by flattening it into
 * WireResult, a fixed-size struct of plain fields that crosses the pipe as raw bytes. The parent
 * rebuilds the result only when exactly sizeof(WireResult) bytes arrive; any other count becomes a
 * failure that carries the child's error text. Peak memory is never sent over the wire and always
 * comes from the parent's wait4.
 */
#include "bench/child_run.h"

#include <cstdio>
#include <cstring>

#include "bench/child_process.h"

namespace bench {

namespace {

// The result as it travels through the pipe: fixed size, no pointers.
struct WireResult {
  char error[512];
  double seconds;
  double cpu_seconds;
  double median_seconds;
  double p99_seconds;
  uint64_t operations;
  uint64_t bytes_on_disk;
  uint32_t flushes;
  double flush_seconds;
  double flush_median_seconds;
  BuildFigures build;
};

WireResult to_wire(const WorkloadResult& r) {
  WireResult w{};
  // snprintf truncates a longer error to 511 characters and always terminates it.
  std::snprintf(w.error, sizeof w.error, "%s", r.error.c_str());
  w.seconds = r.seconds;
  w.cpu_seconds = r.cpu_seconds;
  w.median_seconds = r.median_seconds;
  w.p99_seconds = r.p99_seconds;
  w.operations = r.operations;
  w.bytes_on_disk = r.bytes_on_disk;
  w.flushes = r.flushes;
  w.flush_seconds = r.flush_seconds;
  w.flush_median_seconds = r.flush_median_seconds;
  w.build = r.build;
  return w;
}

WorkloadResult from_wire(const WireResult& w) {
  WorkloadResult r;
  r.error = w.error;
  r.seconds = w.seconds;
  r.cpu_seconds = w.cpu_seconds;
  r.median_seconds = w.median_seconds;
  r.p99_seconds = w.p99_seconds;
  r.operations = w.operations;
  r.bytes_on_disk = w.bytes_on_disk;
  r.flushes = w.flushes;
  r.flush_seconds = w.flush_seconds;
  r.flush_median_seconds = w.flush_median_seconds;
  r.build = w.build;
  return r;
}

WorkloadResult failure(const std::string& text) {
  WorkloadResult r;
  r.error = text;
  return r;
}

}  // namespace

WorkloadResult run_in_child(const std::function<WorkloadResult()>& workload) {
  const ChildOutput out = run_in_child_process([&] {
    // The child's memory is its own, so the workload's allocations never reach the parent.
    const WireResult wire = to_wire(workload());
    return std::string(reinterpret_cast<const char*>(&wire), sizeof wire);
  });
  WorkloadResult result;
  // A child that died or failed mid-write delivers a short count; the process-level error is
  // preferred over the generic text.
  if (out.bytes.size() != sizeof(WireResult)) {
    result = failure(out.error.empty() ? "child ended without a result" : out.error);
  } else {
    WireResult wire;
    std::memcpy(&wire, out.bytes.data(), sizeof wire);
    result = from_wire(wire);
  }
  // Set on failure as well as on success.
  result.peak_kib = out.peak_kib;
  return result;
}

}  // namespace bench
