// The leaves where one caller's searches for records by number last ended,
// for the last few hundred numbers. A list shown again (the same subject's
// pupils, after a paragraph was written) reads the same records in the
// same order of a name key, and every one of them lies in another leaf
// than the one before: aimed at the leaf its record was found in last
// time, and at the record it ended at, the search takes that leaf instead
// of going down from an index page, and mostly that very record instead of
// searching the leaf. The hint's own checks decide whether the leaf and
// the record still serve.
#pragma once

#include <array>
#include <cstdint>

#include "tps/tree/page_tree.h"

namespace tps {

class RecordLeaves {
 public:
  // Points `hint` at the leaf noted for `record`, and at its index page,
  // when there is one for the hint's file; the leaf is tried even if the
  // hint was skipping its leaves.
  void aim(LeafHint& hint, uint32_t record) const {
    const Slot& slot = slots_[record % kSlots];
    if (!slot.used || slot.record != record || file_ != hint.file) return;
    hint.page = slot.page;
    hint.parent = slot.parent;
    hint.record = slot.found;
    hint.membership = slot.membership;
    hint.leaf_misses = 0;
  }

  // Notes the leaf `hint` points at as `record`'s.
  void note(const LeafHint& hint, uint32_t record) {
    if (!hint.file) return;
    if (hint.file != file_) {
      slots_ = {};
      file_ = hint.file;
    }
    slots_[record % kSlots] = {record, hint.page, hint.parent, hint.record, hint.membership, true};
  }

 private:
  static constexpr uint32_t kSlots = 256;
  struct Slot {
    uint32_t record = 0;
    int32_t page = 0;
    PassedParent parent;  // the leaf's, as far as the hint knew
    RecordNode* found = nullptr;        // the hint's record, checked
    uint64_t membership = 0;            // as the hint checks it
    bool used = false;
  };
  const FileObject* file_ = nullptr;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace tps
