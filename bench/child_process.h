// Runs a function in a child process of its own and hands back the bytes it
// returned, with the child's peak memory (its maximum resident set, from
// wait4). Both benchmarks run every measured workload this way, so that no
// memory, cache or allocator state carries over from one to the next.
#pragma once

#include <functional>
#include <string>

namespace bench {

struct ChildOutput {
  std::string bytes;  // what the function returned
  long peak_kib = 0;
  std::string error;  // empty when the child handed its bytes over whole
};

ChildOutput run_in_child_process(const std::function<std::string()>& body);

}  // namespace bench
