/*
 * Holds the shared helpers. One reads a whole file into a string. The other is a scoped file-size
 * limit that lowers RLIMIT_FSIZE while SIGXFSZ is ignored, and restores both when it is destroyed.
 */
#include <csignal>
#include <fstream>
#include <sstream>

#include "tests/support/support.h"

namespace testing_support {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

FileSizeLimit::FileSizeLimit(size_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
  getrlimit(RLIMIT_FSIZE, &old_limit_);
  rlimit limit = old_limit_;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_limit_);
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace testing_support
