/*
 * Gathers page images that lie end to end on disk into runs, and sends each run to the file object
 * as one write of its pieces.
 */
#include "tps/commit/write_batch.h"

#include "tps/page/file_object.h"

namespace tps {

namespace {
constexpr size_t kLargestWrite = size_t(1) << 20;
}

void WriteBatch::write(uint64_t offset, std::span<const uint8_t> bytes) {
  const bool follows = !pieces_.empty() && offset == start_ + length_;
  // A gap or a run past 1 MiB sends first; a piece larger than that still goes out, alone.
  if (!follows || length_ + bytes.size() > kLargestWrite) {
    send();
    start_ = offset;
  }
  pieces_.push_back(bytes);
  length_ += bytes.size();
}

void WriteBatch::send() {
  if (pieces_.empty()) return;
  file_.write_pieces(start_, pieces_);
  pieces_.clear();
  length_ = 0;
}

}  // namespace tps
