// Page images on their way to the disk, gathered while each one follows
// the last: one write per run, up to a bound, instead of one per page.
// Fewer calls, and whole blocks for the kernel rather than pieces of
// blocks it must first fill in. The images are written where they lie,
// without a copy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tps {

class FileObject;

class WriteBatch {
 public:
  explicit WriteBatch(FileObject& file) : file_(file) {}
  // What is not sent is dropped: a commit that fails on the way discards
  // its changes anyway.
  ~WriteBatch() = default;
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  // Adds `bytes` for `offset`; sends what is gathered first when this write
  // does not follow it. The bytes must stay as they are until sent.
  void write(uint64_t offset, std::span<const uint8_t> bytes);
  // Writes what is gathered. Errors go to the file object's write error.
  void send();

 private:
  FileObject& file_;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
  std::vector<std::span<const uint8_t>> pieces_;
};

}  // namespace tps
