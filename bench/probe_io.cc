/*
 * Helpers shared by the probes: elapsed steady-clock seconds, an errno message, and a positioned
 * write loop.
 */
#include "bench/probe_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string os_failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_fully(int fd, const uint8_t* data, size_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = ::pwrite(fd, data, length, off_t(offset));
    // An interrupted write is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

}  // namespace bench
