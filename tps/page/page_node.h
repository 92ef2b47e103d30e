// One cached page of a file object: its records decoded into a search tree,
// its bookkeeping for the cache lists, and the handles pointing into it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tps/base/page_memory.h"
#include "tps/tree/record_tree.h"

namespace tps {

// A page image held in memory, in the page arena like the records.
using PageImage = std::vector<uint8_t, PageMemoryAllocator<uint8_t>>;

class FileObject;
class PositionHandle;

inline constexpr uint32_t kPageHeaderSize = 13;
inline constexpr uint32_t kLeafFrameReserve = 5;   // worst-case framing per record
inline constexpr uint32_t kIndexFrameReserve = 9;  // framing plus child reference

struct PageNode {
  FileObject* file = nullptr;
  int32_t number = 0;  // negative: temporary, not yet placed in the file
  uint8_t level = 0;   // 0 leaf, 1 and up index
  bool loaded = false;  // records present
  bool dirty = false;
  // Kept out of the cache (an evicted page, or one a commit has just
  // written; page_cache.h): filed by its number, but on no cache list.
  bool kept = false;
  // The records' tree has the shape its changes gave it, not the one
  // decoding its image gives (a page kept after a commit wrote it). Reads
  // do not mind the shape; changes do (see settle_shape).
  bool shaped_by_changes = false;
  RecordTree records;
  uint32_t estimate = kPageHeaderSize;  // upper bound of the uncompressed image size
  uint64_t last_access = 0;
  uint64_t created = 0;
  int pins = 0;  // > 0: in use by a running tree operation; never evicted

  // Links of the clean or dirty list the page is on.
  PageNode* list_prev = nullptr;
  PageNode* list_next = nullptr;
  // A dirty leaf with its records: its links in the list of those (by
  // first use) and the stamp of its last use (page_cache.h, early images).
  PageNode* use_prev = nullptr;
  PageNode* use_next = nullptr;
  uint64_t last_dirty_use = 0;
  // A leaf: the leaf that follows it, as the last step off its end found
  // it, with that leaf's parent when the step knew it. It holds while the
  // cache's layout stamp is still `stamp` (0: nothing noted).
  struct FollowingLeaf {
    int32_t number = 0;
    int32_t parent = 0;
    bool parent_known = false;
    uint64_t stamp = 0;
  };
  FollowingLeaf following;
  // Head of the list of position handles attached to records of this page.
  PositionHandle* handles = nullptr;

  // Commit work: the image built for this commit (rounded, padded).
  PageImage image;
  bool image_built = false;
  // A page whose records a commit freed for its image: its first record's
  // key, for finding its parent without decoding the image.
  std::optional<std::vector<uint8_t>> first_key;
  // The image was built early, before the commit, and the records freed
  // (page_cache.h): what decoding it cannot give back is kept here, so that
  // the page decoded again is the very page it was.
  struct EarlyImage {
    std::vector<uint16_t> shape;  // RecordTree::shape()
    uint32_t estimate = 0;
    bool shaped_by_changes = false;
  };
  std::optional<EarlyImage> early;

  bool is_leaf() const { return level == 0; }
  uint32_t frame_reserve() const { return is_leaf() ? kLeafFrameReserve : kIndexFrameReserve; }
  // Adds or removes one record's share of the size estimate. The estimate
  // of a damaged image may be short of its records' shares: it never drops
  // below the page header's size (a commit then finds the page larger than
  // its estimate, fault 1659).
  void grow_estimate(const RecordNode& r) { estimate += r.length + frame_reserve(); }
  void shrink_estimate(const RecordNode& r) {
    estimate -= std::min(estimate - kPageHeaderSize, uint32_t(r.length + frame_reserve()));
  }
  void recompute_estimate();

  // Gives the records' tree the shape decoding the page's image would give,
  // when it has another. Called before every change to the tree: where a
  // record goes in or out, and where a split cuts the page (at the root),
  // follow from the shape, and must be what they are for a station that
  // has just read the page.
  void settle_shape() {
    if (!shaped_by_changes) return;
    records.rebalance();
    shaped_by_changes = false;
  }
};

}  // namespace tps
