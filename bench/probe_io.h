// What the probes of the machine's limits share: their clock, their
// failure messages and their writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// Seconds on the steady clock since `start`.
double seconds_since(std::chrono::steady_clock::time_point start);
// "`what`: " and the text of errno.
std::string os_failure(const char* what);
// Writes all `length` bytes at `offset`, across short writes and
// interruptions. False on a failure (errno tells which).
bool write_fully(int fd, const uint8_t* data, size_t length, uint64_t offset);

}  // namespace bench
