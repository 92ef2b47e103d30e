#include "tps/commit/write_batch.h"

#include "tps/page/file_object.h"

namespace tps {

namespace {
constexpr size_t kLargestWrite = size_t(1) << 20;
}

void WriteBatch::write(uint64_t offset, std::span<const uint8_t> bytes) {
  const bool follows = !gathered_.empty() && offset == start_ + gathered_.size();
  if (!follows || gathered_.size() + bytes.size() > kLargestWrite) {
    send();
    start_ = offset;
  }
  gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
}

void WriteBatch::send() {
  if (gathered_.empty()) return;
  file_.write_bytes(start_, gathered_.data(), gathered_.size());
  gathered_.clear();
}

}  // namespace tps
