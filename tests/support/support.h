// Helpers shared by the test programs.
#pragma once
#include <sys/resource.h>

#include <cstddef>
#include <string>

namespace testing_support {

// A fresh empty directory under the system's temporary directory; removed
// with its contents when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole of a file as text; empty when it cannot be read.
std::string read_file(const std::string& path);

// While it lives, no file of this process grows past `bytes`: writes beyond
// fail as on a full disk (the signal such a write raises is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_limit_;
  void (*old_handler_)(int);
};

}  // namespace testing_support
