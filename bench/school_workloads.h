// The school benchmark's workloads, the same for every store: each one
// timed on a store in a fresh directory, reported as figures by name.
#pragma once

#include <filesystem>

#include "school_rows.h"
#include "school_store.h"

namespace school {

// The bulk load's figure; the run with every memo blank reports it under a
// name of its own.
inline constexpr const char* kBulkLoad = "bulk load, one transaction (ms)";
// Set (to 1) when a workload failed and the figures after it are missing.
inline constexpr const char* kWorkloadFailed = "workloads failed";
// Where a store's child process leaves its subject reads' traces.
inline constexpr const char* kSubjectReadTraces = "subject-reads.trace";

// The bulk load alone.
Figures time_bulk_load(SchoolStore& store, const Data& data);
// Every workload in turn, from the bulk load on; `dir` holds the store's
// files.
Figures run_workloads(SchoolStore& store, const Data& data, const std::filesystem::path& dir);

}  // namespace school
