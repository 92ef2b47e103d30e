// The reads of several operations, each with the paths behind its handles,
// saved to a text file by the process that traced them and read back by
// another, which makes them again without the first one's memory counting
// in its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/disk_limit.h"

namespace bench {

struct ReadTrace {
  std::vector<DiskOperation> reads;
  std::vector<std::string> paths;  // by handle
};

// Writes `traces` to `file` (replaced). False when it cannot be written.
bool save_read_traces(const std::string& file, const std::vector<ReadTrace>& traces);
// The traces saved in `file`; none when it is missing or not as saved.
std::optional<std::vector<ReadTrace>> load_read_traces(const std::string& file);

}  // namespace bench
