/*
 * Reads and edits a file header kept as raw bytes: a magic mark, a log range, and a start and end
 * page for each size class's region. class_of maps a page to the class whose region holds it on a
 * block boundary. regions_placeable checks that regions ascend without overlap.
 * settle_empty_regions moves empty regions onto the end below them, and end_of_page_space takes
 * the end of the highest nonempty region.
 */
#include "tps/page/file_header.h"

#include <algorithm>

namespace tps {

namespace {
constexpr uint8_t kMagic[4] = {0x74, 0x4F, 0x70, 0x53};  // "tOpS"
}

FileHeader FileHeader::new_file() {
  FileHeader h;
  store_u16le(h.raw_.data() + 4, kSize);
  h.set_magic();
  return h;
}

bool FileHeader::valid() const {
  const uint8_t* m = raw_.data() + kMagicOffset;
  return m[0] == kMagic[0] && m[1] == kMagic[1] && m[2] == kMagic[2] && m[3] == kMagic[3];
}

void FileHeader::set_magic() {
  for (int i = 0; i < 4; ++i) raw_[kMagicOffset + i] = kMagic[i];
}

void FileHeader::set_log(uint32_t start, uint32_t end) {
  store_u32le(raw_.data() + 6, start);
  store_u32le(raw_.data() + 10, end);
}

void FileHeader::set_region(int k, int32_t start, int32_t end) {
  // Class k's start sits at byte 32+4k and its end at 272+4k; for k=2 that is 40 and 280.
  store_u32le(raw_.data() + 32 + 4 * k, uint32_t(start));
  store_u32le(raw_.data() + 272 + 4 * k, uint32_t(end));
}

int FileHeader::class_of(int32_t page) const {
  if (page < 0) return 0;
  for (int k = 1; k < kSizeClasses; ++k) {
    int64_t start = uint32_t(region_start(k));
    int64_t end = uint32_t(region_end(k));
    if (page >= start && page < end) {
      // For class 3 from 10 to 19, page 13 gives 3, page 14 gives 0 (off boundary), and page 16
      // gives 3 (19-16 leaves room).
      return (page - start) % k == 0 && end - page >= k ? k : 0;
    }
  }
  return 0;
}

bool FileHeader::regions_placeable() const {
  constexpr int64_t kHighestEnd = 0x7F000000;
  int64_t below = 0;
  for (int k = 0; k < kSizeClasses; ++k) {
    const int64_t start = region_start(k), end = region_end(k);
    if (start < below || end < start || end > kHighestEnd) return false;
    // Region 0 holds no pages; its end is the floor placement slides down to.
    if (k > 0 && (end - start) % k != 0) return false;
    below = end;
  }
  return true;
}

void FileHeader::settle_empty_regions() {
  int32_t below = std::max(region_end(0), 0);
  for (int k = 1; k < kSizeClasses; ++k) {
    if (region_start(k) == region_end(k) && region_start(k) != below) set_region(k, below, below);
    // A region whose end is below its start does not raise the floor.
    if (region_end(k) >= region_start(k)) below = std::max(below, region_end(k));
  }
}

uint64_t FileHeader::end_of_page_space() const {
  for (int k = kLargestClass; k >= 1; --k) {
    if (!region_empty(k)) return page_offset(region_end(k));
  }
  return page_offset(region_end(0));
}

}  // namespace tps
