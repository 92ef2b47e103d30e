// The machine's own costs of the memory work a store's reads and loads ask
// for, measured in the directory the stores use: a page fault on a shared
// mapping of a file against a pread of the same file, and the first touch
// of fresh memory. Where a virtual machine makes every page-table change
// dear, these set the floor under a first read through a mapping and under
// a load that fills new memory, as the flush sets it under a commit.
#pragma once

#include <string>

namespace bench {

struct MemoryCosts {
  std::string error;
  double mapped_fault_micros = 0;  // the first read of a 64 KiB stretch of a mapped file
  double pread_micros = 0;         // a 4 KiB pread of a page in the page cache
  double fresh_small_millis = 0;   // first touch of 100 MiB of new memory, 4 KiB pages
  double fresh_huge_millis = 0;    // the same, huge pages asked for
};

// Writes a 64 MiB probe file in `directory` (its pages stay in the page
// cache, as a store's files do after it wrote them), reads it both ways,
// removes it, and touches new memory.
MemoryCosts measure_memory_costs(const std::string& directory);

}  // namespace bench
