#include "bench/memory_limit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/probe_io.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kProbeBytes = size_t{64} << 20;
constexpr size_t kStretch = size_t{64} << 10;  // what one fault maps around the page read
constexpr size_t kPage = 4096;
constexpr size_t kFreshBytes = size_t{64} << 20;
constexpr double kHundredMiB = double(100 << 20);

volatile uint8_t probe_sink;  // where the probe reads go, so that they are made

bool write_probe(int fd) {
  std::vector<uint8_t> piece(size_t{1} << 20, 0xA5);
  for (size_t at = 0; at < kProbeBytes; at += piece.size())
    if (!write_fully(fd, piece.data(), piece.size(), at)) return false;
  return true;
}

// One 4 KiB pread in each odd stretch: pages not read before.
double pread_micros(int fd) {
  std::vector<uint8_t> page(kPage);
  size_t reads = 0;
  const Clock::time_point start = Clock::now();
  for (size_t at = kStretch; at < kProbeBytes; at += 2 * kStretch, ++reads)
    if (::pread(fd, page.data(), kPage, off_t(at)) != ssize_t(kPage)) return -1;
  return seconds_since(start) * 1e6 / double(reads);
}

// One byte read from each even stretch of a new mapping: each read faults.
double mapped_fault_micros(int fd) {
  void* mapped = ::mmap(nullptr, kProbeBytes, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return -1;
  const volatile uint8_t* bytes = static_cast<const uint8_t*>(mapped);
  size_t reads = 0;
  const Clock::time_point start = Clock::now();
  for (size_t at = 0; at < kProbeBytes; at += 2 * kStretch, ++reads) probe_sink = bytes[at];
  const double micros = seconds_since(start) * 1e6 / double(reads);
  ::munmap(mapped, kProbeBytes);
  return micros;
}

// Milliseconds per 100 MiB to write one byte into every page of new
// memory, huge pages asked for or refused.
double fresh_memory_millis(bool huge) {
  const size_t huge_page = size_t{2} << 20;
  const size_t length = kFreshBytes + huge_page;  // room to align to a huge page
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return -1;
  auto* bytes = static_cast<uint8_t*>(mapped);
  bytes += (huge_page - uintptr_t(bytes) % huge_page) % huge_page;
  ::madvise(bytes, kFreshBytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);  // a refusal: no matter
  const Clock::time_point start = Clock::now();
  for (size_t at = 0; at < kFreshBytes; at += kPage) bytes[at] = 1;
  const double millis = seconds_since(start) * 1e3 * kHundredMiB / double(kFreshBytes);
  ::munmap(mapped, length);
  return millis;
}

}  // namespace

MemoryCosts measure_memory_costs(const std::string& directory) {
  MemoryCosts costs;
  const std::string path = directory + "/memory-probe";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    costs.error = os_failure("open memory probe");
    return costs;
  }
  if (!write_probe(fd)) {
    costs.error = os_failure("write memory probe");
  } else {
    costs.pread_micros = pread_micros(fd);
    costs.mapped_fault_micros = mapped_fault_micros(fd);
    if (costs.pread_micros < 0 || costs.mapped_fault_micros < 0) costs.error = os_failure("read memory probe");
  }
  ::close(fd);
  ::unlink(path.c_str());
  costs.fresh_small_millis = fresh_memory_millis(false);
  costs.fresh_huge_millis = fresh_memory_millis(true);
  if (costs.error.empty() && (costs.fresh_small_millis < 0 || costs.fresh_huge_millis < 0))
    costs.error = os_failure("map fresh memory");
  return costs;
}

}  // namespace bench
