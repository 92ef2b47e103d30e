#include "bench/read_trace_file.h"

#include <fstream>
#include <sstream>

namespace bench {

// One block per trace: "trace <paths> <reads>", a line per path, then a line
// "<handle> <offset> <length>" per read. Paths are the store's own file
// names, one to a line.
bool save_read_traces(const std::string& file, const std::vector<ReadTrace>& traces) {
  std::ofstream out(file, std::ios::trunc);
  for (const ReadTrace& trace : traces) {
    out << "trace " << trace.paths.size() << ' ' << trace.reads.size() << '\n';
    for (const std::string& path : trace.paths) out << path << '\n';
    for (const DiskOperation& read : trace.reads)
      out << read.handle << ' ' << read.offset << ' ' << read.length << '\n';
  }
  out.flush();
  return bool(out);
}

std::optional<std::vector<ReadTrace>> load_read_traces(const std::string& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::vector<ReadTrace> traces;
  for (std::string line; std::getline(in, line);) {
    std::istringstream head(line);
    std::string word;
    size_t paths = 0, reads = 0;
    constexpr size_t kMostPaths = 1 << 10, kMostReads = 1 << 24;
    if (!(head >> word >> paths >> reads) || word != "trace" || paths > kMostPaths ||
        reads > kMostReads)
      return std::nullopt;
    ReadTrace& trace = traces.emplace_back();
    trace.paths.resize(paths);
    for (std::string& path : trace.paths)
      if (!std::getline(in, path)) return std::nullopt;
    trace.reads.resize(reads);
    for (DiskOperation& read : trace.reads)
      if (!(in >> read.handle >> read.offset >> read.length)) return std::nullopt;
    in.ignore(1, '\n');
  }
  return traces;
}

}  // namespace bench
