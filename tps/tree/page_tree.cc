/*
 * Keeps records in a tree of pages: index pages hold entries that each carry a copy of a child
 * page's first key and that page's number, and leaves, at level zero, hold the records. Lookups go
 * from the root through the last entry at or before the key, and hinted lookups try to skip that
 * walk. Inserts grow a page's size estimate and split it when the estimate gets too large. Removal
 * walks the same path back up, replacing entries whose child's first key changed and dropping
 * children left empty. Position handles are detached before a page's records are rearranged and
 * found again by key afterwards.
 */
#include "tps/tree/page_tree.h"

#include <vector>

#include "tps/base/bytes.h"
#include "tps/commit/placement.h"
#include "tps/errors/fault.h"
#include "tps/errors/fault_codes.h"

namespace tps {

namespace {

// split_if_needed compares a page's estimate with these: an estimate of 5000 splits the page only
// when it holds more than 20 records, and one of 16000 splits it whatever the count.
constexpr uint32_t kSplitAlways = 15094;  // estimate above which a page always splits
constexpr uint32_t kSplitCrowded = 4096;  // ... or above which it splits when crowded
constexpr uint32_t kCrowdedRecords = 20;

// A record with zero length and zero key length is treated as no record by find_last_before,
// remove, remove_at and remove_run.
bool is_empty_record(const RecordNode* r) { return r->length == 0 && r->key_length == 0; }

// Compares only the key parts of the two records, so records with equal keys but different
// payloads compare as equal.
int compare_node_keys(const RecordNode* a, const RecordNode* b) {
  return compare_keys(a->bytes(), a->key_length, b->bytes(), b->key_length);
}

// Links `node` into `records`. A key already there (a caller's slip, or a
// damaged page holding a key twice) frees the node and faults.
void link_or_fault(RecordTree& records, RecordNode* node) {
  if (records.insert(node)) return;
  RecordNode::destroy(node);
  raise_fault(fault::kDuplicateRecordKey);
}

// Pages a running operation holds on to; unpinned when it ends.
class PinSet {
 public:
  ~PinSet() {
    for (PageNode* p : pages_) --p->pins;
  }
  void add(PageNode* page) {
    ++page->pins;
    pages_.push_back(page);
  }
  // Unpins at most one entry for the page. remove calls this before a child page leaves the cache,
  // so that the destructor never touches that page's pin count afterwards.
  void forget(PageNode* page) {
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
      if (*it == page) {
        --page->pins;
        pages_.erase(it);
        return;
      }
    }
  }

 private:
  std::vector<PageNode*> pages_;
};

}  // namespace

// A child must sit exactly one level below its parent. Leaves are level 0, so the entries of a
// level-1 page point at leaves. Any other level means the file is damaged, and this faults.
PageNode* PageTree::child_of(PageNode* parent, RecordNode* entry) {
  PageNode* child = file_.load_page(entry->child);
  check_or_fault(child->level + 1 == parent->level, fault::kChildLevelMismatch);
  return child;
}

// With strict set, each index page picks its last entry strictly before the key instead of at or
// before it. Only the root may lack such an entry, because that means the key precedes the whole
// tree. Below the root the parent's entry promises the child a key at or before this one, so a
// missing entry is a fault. `path` receives every index page passed, and `parent` receives the
// last one.
PageNode* PageTree::descend_to_leaf(const uint8_t* key, size_t key_length, bool strict,
                                    std::vector<Step>* path, PassedParent* parent) {
  PageNode* page = file_.load_root();
  bool at_root = true;
  while (!page->is_leaf()) {
    RecordNode* entry = page->records.last_not_after(key, key_length, strict);
    if (!entry) {
      if (strict && at_root) return nullptr;  // nothing lies before the key
      raise_fault(fault::kIndexWithoutEntry);
    }
    if (path) path->push_back({page, entry});
    if (parent) *parent = {page->number, true};
    page = child_of(page, entry);
    at_root = false;
  }
  return page;
}

// The leaf is never null, while the record is null when the key is absent.
RecordRef PageTree::find_exact(const uint8_t* key, size_t key_length) {
  PageNode* leaf = descend_to_leaf(key, key_length, false, nullptr);
  return {leaf, leaf->records.find(key, key_length)};
}

// A scan steps from key to key; in a damaged file (index entries that do
// not match their child pages) a step could land on or before its starting
// key, and the scan would never end. Such a step is a fault instead.
static RecordRef checked_step(RecordRef found, const uint8_t* key, size_t key_length, int direction) {
  // An empty result passes through unchecked, since only a record that was actually found can be
  // out of order.
  if (found) {
    const int order = compare_keys(found.record->bytes(), found.record->key_length, key, key_length);
    check_or_fault(direction > 0 ? order > 0 : order < 0, fault::kKeysOutOfOrder);
  }
  return found;
}

RecordRef PageTree::find_last_before(const uint8_t* key, size_t key_length) {
  PageNode* leaf = descend_to_leaf(key, key_length, true, nullptr);
  if (!leaf) return {};
  RecordNode* r = leaf->records.last_not_after(key, key_length, true);
  // An empty record before the key counts as no record.
  if (!r || is_empty_record(r)) return {};
  return checked_step({leaf, r}, key, key_length, -1);
}

// Takes the first entry at each level until it reaches a leaf. An empty leaf yields an empty ref,
// but an index page without entries faults.
RecordRef PageTree::first_in(PageNode* page, PassedParent* parent) {
  while (!page->is_leaf()) {
    RecordNode* entry = page->records.first();
    check_or_fault(entry != nullptr, fault::kIndexWithoutEntry);
    if (parent) *parent = {page->number, true};
    page = child_of(page, entry);
  }
  RecordNode* r = page->records.first();
  return r ? RecordRef{page, r} : RecordRef{};
}

RecordRef PageTree::first_after_in(PageNode* page, const uint8_t* key, size_t key_length,
                                   PassedParent* parent) {
  if (page->is_leaf()) {
    RecordNode* r = page->records.first_after(key, key_length);
    return r ? RecordRef{page, r} : RecordRef{};
  }
  // A null entry from last_not_after means the key lies before every entry of this page;
  // first_after_below handles that case.
  return first_after_below(page, page->records.last_not_after(key, key_length, false), key,
                           key_length, parent);
}

// For example, with entries for keys 10 and 20 and a key of 15, the child under 10 is searched
// first. If nothing in it comes after 15, the result is the first record under 20. If there is no
// entry 20 either, the result is empty and the caller's level goes on to its own next entry.
RecordRef PageTree::first_after_below(PageNode* page, RecordNode* entry, const uint8_t* key,
                                      size_t key_length, PassedParent* parent) {
  RecordNode* following;
  if (entry) {
    if (parent) *parent = {page->number, true};
    RecordRef r = first_after_in(child_of(page, entry), key, key_length, parent);
    if (r) return r;
    following = RecordTree::next(entry);
  } else {
    following = page->records.first();
  }
  if (!following) return {};
  if (parent) *parent = {page->number, true};
  return first_in(child_of(page, following), parent);
}

RecordRef PageTree::find_first_after(const uint8_t* key, size_t key_length,
                                     const RecordRef* from) {
  // The quick path takes the next record in the same leaf. It is still checked against `key`, so a
  // `from` that does not match the key faults rather than looping.
  if (from && from->record && from->page && from->page->is_leaf()) {
    if (RecordNode* next = RecordTree::next(from->record)) return checked_step({from->page, next}, key, key_length, 1);
  }
  return checked_step(first_after_in(file_.load_root(), key, key_length), key, key_length, 1);
}

RecordRef PageTree::step_after(const RecordRef& from, std::vector<uint8_t>& bound) {
  LeafHint none;  // of no file: the crossing descends from the root
  return step_after(from, bound, none);
}

// Moves to the next record after `from`: first within the same leaf, then through the leaf's
// following-leaf note, then by a hinted search. The key is copied into `bound` because the search
// may evict from.page, and `at` lives on that page. The hint's own leaf is not tried, since the
// spent leaf has just run out of records.
RecordRef PageTree::step_after(const RecordRef& from, std::vector<uint8_t>& bound, LeafHint& hint) {
  const RecordNode& at = *from.record;
  std::optional<int32_t> spent_leaf;
  PageNode::FollowingLeaf following;  // taken before the search may evict the page
  if (from.page->is_leaf()) {
    if (RecordNode* next = RecordTree::next(&at))
      return checked_step({from.page, next}, at.bytes(), at.key_length, 1);
    spent_leaf = from.page->number;
    following = from.page->following;
  }
  bound.assign(at.bytes(), at.bytes() + at.key_length);
  if (RecordRef found = first_of_following(following, bound.data(), bound.size(), hint))
    return found;
  RecordRef found = first_after_hinted(bound.data(), bound.size(), hint, false, spent_leaf);
  // Records which leaf came after the spent one, so the next crossing can use first_of_following.
  if (spent_leaf) note_following(*spent_leaf, found, hint);
  return found;
}

RecordRef PageTree::first_of_following(const PageNode::FollowingLeaf& following, const uint8_t* key,
                                       size_t key_length, LeafHint& hint) {
  // A stamp of zero means no note was taken.
  if (following.stamp == 0) return {};
  // A refresh that finds another station's commit drops the cache, and
  // the stamp moves on with it.
  refresh_view();
  // The note holds only while the cache's layout stamp is still the one it was written under.
  if (following.stamp != file_.cache().layout_stamp()) return {};
  PageNode* leaf = file_.load_page(following.number);
  RecordNode* first = leaf->is_leaf() ? leaf->records.first() : nullptr;
  // The noted page must still be a leaf whose first key lies past `key`. Otherwise the search
  // falls back to the hinted path.
  if (!first || compare_keys(first->bytes(), first->key_length, key, key_length) <= 0) return {};
  const RecordRef found{leaf, first};
  remember_after_miss(hint, found, {following.parent, following.parent_known}, false);
  return found;
}

void PageTree::note_following(int32_t spent, const RecordRef& found, const LeafHint& hint) {
  // Only a result that is the first record of its leaf marks where the next leaf starts, so
  // nothing else is noted.
  if (!found || !found.page->is_leaf() || found.record != found.page->records.first()) return;
  PageNode* page = file_.cache().find(spent);
  if (!page || !page->is_leaf()) return;
  page->following = {found.page->number, hint.parent.number, hint.parent.known,
                     file_.cache().layout_stamp()};
}

// What load_root does first: another station's commit drops the cache,
// and with it the hinted pages and notes.
void PageTree::refresh_view() {
  check_or_fault(file_.refresh_header() == 0, fault::kRefreshBeforeRoot);
}

bool PageTree::hint_usable(const LeafHint& hint) {
  if (hint.file != &file_) return false;
  // Refreshing comes first, because it may drop the cache that the hint's page and record belong
  // to.
  refresh_view();
  // A change counter of zero makes every hint unusable.
  return file_.header().change_counter() != 0;
}

namespace {

// The hint's record when `records` still holds it (the same membership),
// or its neighbour before it, when that one is at or before the key and
// the one after it past the key; else nullptr.
RecordNode* record_beside(const LeafHint& hint, const RecordTree& records, const uint8_t* key,
                          size_t key_length) {
  RecordNode* record = hint.record;
  // An unchanged membership means the hinted record is still in this tree, so its neighbours can
  // be read safely. Take keys 10, 20 and 30 with the hint on 20: a key of 25 returns 20, because
  // 30 lies past it; a key of 15 returns 10, because 10 is at or before it.
  if (!record || records.membership() != hint.membership) return nullptr;
  if (compare_keys(record->bytes(), record->key_length, key, key_length) <= 0) {
    RecordNode* next = RecordTree::next(record);
    return next && compare_keys(next->bytes(), next->key_length, key, key_length) > 0 ? record
                                                                                      : nullptr;
  }
  RecordNode* previous = RecordTree::previous(record);
  return previous && compare_keys(previous->bytes(), previous->key_length, key, key_length) <= 0
             ? previous
             : nullptr;
}

}  // namespace

// Index and leaf pages alike: the page holds entries or records on both
// sides of the key, so the key's place lies under it and under no other
// page of its level.
PageNode* PageTree::hinted_page(int32_t number, uint8_t level, const uint8_t* key,
                                size_t key_length, RecordNode** at_or_before,
                                const LeafHint* beside) {
  // Requires a record after `before`, so the key lies strictly inside this page's range and not at
  // its right edge, where a neighbour page could hold it. Only a page that is still decoded or can
  // be revived is used, and it must sit at the expected level.
  PageNode* page = file_.cache().find_or_revive_decoded(number);
  if (!page || page->level != level) return nullptr;
  RecordNode* before = beside ? record_beside(*beside, page->records, key, key_length) : nullptr;
  if (!before) before = page->records.last_not_after(key, key_length, false);
  if (!before || !RecordTree::next(before)) return nullptr;
  file_.cache().touch(page);
  *at_or_before = before;
  return page;
}

PageNode* PageTree::hinted_parent(const LeafHint& hint, const uint8_t* key, size_t key_length,
                                  RecordNode** entry) {
  // Only a parent that was passed on the way to a leaf is kept, so it is tried only at level 1.
  return hint.parent.known ? hinted_page(hint.parent.number, 1, key, key_length, entry) : nullptr;
}

void PageTree::remember(LeafHint& hint, const RecordRef& found) const {
  if (!found.page) return;
  // Starts the miss count over when the hint moves to another file.
  if (hint.file != &file_) hint.leaf_misses = 0;  // counted in another file
  hint.file = &file_;
  hint.page = found.page->number;
  note_record(hint, found.page, found.record);
}

void PageTree::note_record(LeafHint& hint, const PageNode* leaf, RecordNode* record) {
  hint.record = record;
  // The membership is stored with the record so that record_beside can tell later whether the
  // record is still in this tree.
  hint.membership = leaf->records.membership();
}

void PageTree::remember(LeafHint& hint, const RecordRef& found, const PassedParent& parent) const {
  if (!found.page) return;
  remember(hint, found);
  if (parent.known) hint.parent = parent;
}

// After two misses in a row, hinted_leaf is not tried; the hinted parent still is.
// remember_after_miss sets the count back to zero once a search lands in the hinted leaf.
constexpr uint8_t kLeafMissesBeforeSkipping = 2;

PageNode* PageTree::hinted_leaf(LeafHint& hint, const uint8_t* key, size_t key_length,
                                RecordNode** at_or_before) {
  if (hint.leaf_misses >= kLeafMissesBeforeSkipping) return nullptr;
  PageNode* leaf = hinted_page(hint.page, 0, key, key_length, at_or_before, &hint);
  if (leaf) hint.leaf_misses = 0;
  return leaf;
}

// A search that ends in the hinted leaf all the same makes the leaf worth
// trying again.
void PageTree::remember_after_miss(LeafHint& hint, const RecordRef& found,
                                   const PassedParent& parent, bool usable) const {
  // With a usable hint, each search that ends outside the hinted leaf counts one miss: 0, then 1,
  // then 2, where the count stops. An unusable hint leaves the count as it was.
  if (!found.page) return;
  if (hint.file == &file_ && found.page->number == hint.page) {
    hint.leaf_misses = 0;
  } else if (usable && hint.leaf_misses < kLeafMissesBeforeSkipping) {
    ++hint.leaf_misses;
  }
  remember(hint, found, parent);
}

RecordRef PageTree::find_exact(const uint8_t* key, size_t key_length, LeafHint& hint) {
  RecordNode* before = nullptr;
  const bool usable = hint_usable(hint);
  // A hit leaves `before` as the last record at or before the key. The key is present only if that
  // record's key equals it; otherwise the leaf comes back with a null record.
  if (PageNode* leaf = usable ? hinted_leaf(hint, key, key_length, &before) : nullptr) {
    const bool equal = compare_keys(before->bytes(), before->key_length, key, key_length) == 0;
    note_record(hint, leaf, before);
    return {leaf, equal ? before : nullptr};
  }
  RecordNode* entry = nullptr;
  PageNode* parent = usable ? hinted_parent(hint, key, key_length, &entry) : nullptr;
  PassedParent passed;
  if (parent) passed = {parent->number, true};
  // Without a usable parent hint, the descent from the root fills `passed` for the hint.
  PageNode* leaf =
      parent ? child_of(parent, entry) : descend_to_leaf(key, key_length, false, nullptr, &passed);
  const RecordRef found{leaf, leaf->records.find(key, key_length)};
  remember_after_miss(hint, found, passed, usable);
  return found;
}

RecordRef PageTree::find_first_after(const uint8_t* key, size_t key_length, LeafHint& hint) {
  return first_after_hinted(key, key_length, hint, true);
}

RecordRef PageTree::first_after_hinted(const uint8_t* key, size_t key_length, LeafHint& hint,
                                       bool try_leaf, std::optional<int32_t> spent_leaf) {
  RecordNode* before = nullptr;
  const bool usable = hint_usable(hint);
  // In the leaf, `before` always has a next record (hinted_page requires one), and that record is
  // the answer.
  if (PageNode* leaf = usable && try_leaf ? hinted_leaf(hint, key, key_length, &before) : nullptr) {
    RecordRef found = checked_step({leaf, RecordTree::next(before)}, key, key_length, 1);
    note_record(hint, leaf, found.record);
    return found;
  }
  RecordNode* entry = nullptr;
  PageNode* parent = usable ? hinted_parent(hint, key, key_length, &entry) : nullptr;
  PassedParent passed;
  RecordRef found;
  // Here the child under the key's entry is the leaf step_after just exhausted. hinted_page
  // guaranteed an entry after this one, so the next leaf's subtree is searched directly.
  if (parent && entry->child == spent_leaf) {
    // The key's leaf holds nothing after it: the record is the next leaf's
    // first (the hinted index page has an entry after the key's).
    passed = {parent->number, true};
    found = first_in(child_of(parent, RecordTree::next(entry)), &passed);
  } else if (parent) {
    found = first_after_below(parent, entry, key, key_length, &passed);
  } else {
    found = first_after_in(file_.load_root(), key, key_length, &passed);
  }
  // Only faults on a result out of order; the result itself is kept in `found`.
  checked_step(found, key, key_length, 1);
  remember_after_miss(hint, found, passed, usable && try_leaf);
  return found;
}

// --- Insertion and splits ------------------------------------------------

void PageTree::insert_into_page(PageNode* page, RecordNode* node) {
  // Every change to a page's records in this file is preceded by settle_shape.
  page->settle_shape();
  link_or_fault(page->records, node);
  added_to_page(page, *node);
}

void PageTree::added_to_page(PageNode* page, const RecordNode& node) {
  // The estimate grows and the page is marked dirty before the split check, because split reads
  // the estimate and works on the marked page.
  page->grow_estimate(node);
  file_.mark_dirty(page);
  split_if_needed(page);
}

void PageTree::insert(const uint8_t* bytes, uint16_t length, uint16_t key_length) {
  check_or_fault(length < kRecordLengthLimit, fault::kRecordTooLong);
  check_or_fault(!file_.reader_mode(), fault::kInsertInReaderMode);
  PageNode* leaf = descend_to_leaf(bytes, key_length, false, nullptr);
  // A key already in the leaf makes link_or_fault destroy the new node and fault.
  insert_into_page(leaf, RecordNode::create(bytes, length, key_length));
}

RecordRef PageTree::insert_unless_present(const uint8_t* bytes, uint16_t length, uint16_t key_length) {
  check_or_fault(length < kRecordLengthLimit, fault::kRecordTooLong);
  check_or_fault(!file_.reader_mode(), fault::kInsertInReaderMode);
  PageNode* leaf = descend_to_leaf(bytes, key_length, false, nullptr);
  leaf->settle_shape();
  RecordNode* node = RecordNode::create(bytes, length, key_length);
  // Returns the record already holding the key, and inserts nothing, when one exists; otherwise it
  // returns an empty ref after inserting. The new node may have moved to another page by a split,
  // which is why it is not returned.
  if (RecordNode* present = leaf->records.insert_or_find(node)) {
    RecordNode::destroy(node);
    return {leaf, present};
  }
  added_to_page(leaf, *node);
  return {};
}

void PageTree::insert_near(PositionHandle& handle, const uint8_t* bytes, uint16_t length,
                           uint16_t key_length) {
  check_or_fault(!file_.reader_mode(), fault::kInsertNearInReaderMode);
  check_or_fault(file_.refresh_header() == 0, fault::kRefreshBeforeInsertNear);
  check_or_fault(length < kRecordLengthLimit, fault::kRecordTooLong);
  // An attached handle puts the record straight into its page with no descent.
  if (handle.attached()) {
    PageNode* page = handle.page();
    page->settle_shape();
    RecordNode* node = RecordNode::create(bytes, length, key_length);
    link_or_fault(page->records, node);
    page->grow_estimate(*node);
    file_.mark_dirty(page);
    handle.attach(page, node);
    split_if_needed(page);
    // A split detaches every handle on the page. A detached handle is set to the new key and found
    // again by lookup.
    if (handle.attached()) return;  // no split: the handle stays on the new record
  } else {
    insert(bytes, length, key_length);
  }
  handle.set_key(bytes, key_length);
  reattach(handle);
}

void PageTree::split_if_needed(PageNode* page) {
  uint32_t estimate = page->estimate;
  if (estimate > kSplitAlways || (estimate > kSplitCrowded && page->records.size() > kCrowdedRecords)) {
    split(page);
  }
}

void PageTree::split(PageNode* page) {
  // A split needs at least two records, so that both halves end up non-empty.
  check_or_fault(page->records.size() >= 2, fault::kSplitTooFewRecords);
  page->settle_shape();
  PositionHandle::detach_all(page);
  // The root's number stays fixed, so the root becomes an index page with a single entry for a new
  // page that takes its records. That new page is what gets split, and its right half's entry then
  // lands in the root.
  if (page->number == file_.header().root()) {
    // The root keeps its number and grows a level; a new page takes its
    // records and is split in its place.
    PageNode* lower = file_.create_page(page->level);
    lower->records = std::move(page->records);
    lower->estimate = page->estimate;
    page->level += 1;
    page->estimate = kPageHeaderSize;
    file_.mark_dirty(page);
    RecordNode* entry = RecordNode::key_copy(*lower->records.first());
    entry->child = lower->number;
    page->records.insert(entry);
    page->grow_estimate(*entry);
    page = lower;
  }
  PageNode* right = file_.create_page(page->level);
  file_.mark_dirty(page);

  // The records tree's root serves as the median: its two subtrees become the halves, and the
  // median rejoins whichever half is smaller.
  RecordNode* median = page->records.root();
  RecordNode* left_half = median->left;
  RecordNode* right_half = median->right;
  page->records.release();
  median->left = median->right = median->parent = nullptr;
  // The median goes back in as a lone node, so its subtree count is reset to one.
  median->count = 1;
  page->records.adopt(left_half);
  right->records.adopt(right_half);
  // Only a damaged page holds the median's key twice: then the split faults
  // rather than drop the median's record.
  link_or_fault(page->records.size() < right->records.size() ? page->records : right->records,
                median);
  page->records.gather();
  right->records.gather();
  // Estimates are recomputed from the records, because the halves no longer match the old running
  // estimate.
  page->recompute_estimate();
  right->recompute_estimate();

  RecordNode* entry = RecordNode::key_copy(*right->records.first());
  entry->child = right->number;
  // Inserting the entry may split the parent in turn, all the way up to the root.
  insert_entry_at_level(page->level + 1, entry);
  // One split may not bring both halves under the limits, so each is checked again.
  split_if_needed(page);
  split_if_needed(right);
}

// Takes ownership of `entry`: it is linked into a page, or destroyed before faulting.
void PageTree::insert_entry_at_level(uint8_t level, RecordNode* entry) {
  PageNode* page = file_.load_root();
  while (page->level > level) {
    RecordNode* e = page->records.last_not_after(entry->bytes(), entry->key_length, false);
    if (!e) {
      RecordNode::destroy(entry);
      raise_fault(fault::kIndexWithoutEntry);
    }
    page = child_of(page, e);
  }
  if (page->level != level) {
    RecordNode::destroy(entry);
    raise_fault(fault::kChildLevelMismatch);
  }
  insert_into_page(page, entry);
}

// --- Deletion ---------------------------------------------------------------

void PageTree::remove(const uint8_t* key, size_t key_length) {
  check_or_fault(!file_.reader_mode(), fault::kDeleteInReaderMode);
  std::vector<Step> path;
  PinSet pins;
  PageNode* page = file_.load_root();
  // Every page on the path stays pinned until remove returns, and a page is unpinned earlier only
  // when it leaves the tree.
  pins.add(page);
  while (!page->is_leaf()) {
    RecordNode* entry = page->records.last_not_after(key, key_length, false);
    check_or_fault(entry != nullptr, fault::kIndexWithoutEntry);
    path.push_back({page, entry});
    page = child_of(page, entry);
    pins.add(page);
  }
  RecordNode* node = page->records.find(key, key_length);
  check_or_fault(node != nullptr && !is_empty_record(node), fault::kDeleteMissingRecord);
  PositionHandle::detach_all(page);
  page->settle_shape();
  page->records.unlink(node);
  page->shrink_estimate(*node);
  RecordNode::destroy(node);
  file_.mark_dirty(page);

  // Walk back up: a child whose first record changed gets a fresh entry; an
  // empty child leaves the tree and its place in its region.
  std::vector<PageNode*> grown;
  PageNode* child = page;
  for (size_t i = path.size(); i-- > 0;) {
    PageNode* parent = path[i].page;
    RecordNode* entry = path[i].entry;
    if (!child->records.empty()) {
      RecordNode* first = child->records.first();
      // An entry carries its child's first key. If the first remaining record is still at or
      // before that key, this entry and every entry above it stay as they are.
      if (compare_node_keys(first, entry) <= 0) break;  // nothing changes further up
      parent->settle_shape();
      parent->records.unlink(entry);
      parent->shrink_estimate(*entry);
      RecordNode* fresh = RecordNode::key_copy(*first);
      fresh->child = entry->child;
      RecordNode::destroy(entry);
      // The replacement key may be longer, so the parent is re-checked for a split only after the
      // walk ends, while `path` still describes the tree.
      parent->records.insert(fresh);
      parent->grow_estimate(*fresh);
      file_.mark_dirty(parent);
      grown.push_back(parent);
    } else {
      int32_t number = child->number;
      pins.forget(child);
      // Out of the way first, so the page moving into its place can take the number.
      file_.cache().rehash(child, file_.next_temporary_number());
      Placement placement(file_);
      placement.vacate(number);
      placement.apply_moves();
      parent->settle_shape();
      parent->records.unlink(entry);
      parent->shrink_estimate(*entry);
      RecordNode::destroy(entry);
      file_.mark_dirty(parent);
      file_.cache().remove(child);
    }
    // A parent left empty by dropping this entry is itself removed at the next level up. The root
    // is never removed, because it is path[0]'s page and the walk ends there.
    child = parent;
  }
  for (PageNode* p : grown) split_if_needed(p);
}

void PageTree::remove_at(PositionHandle& handle) {
  RecordRef ref = reattach(handle);
  check_or_fault(ref.record != nullptr, fault::kDeleteMissingRecord);
  RecordNode* previous = RecordTree::previous(ref.record);
  // A record with a record before it in the same leaf is not that leaf's first record, so no
  // parent entry changes and it can be removed in place. The handle then moves to the previous
  // record, or is cleared when that record is an empty one.
  if (previous) {
    check_or_fault(!file_.reader_mode(), fault::kInPlaceInReaderMode);
    PositionHandle::detach_record(ref.page, ref.record);
    ref.page->settle_shape();
    ref.page->records.unlink(ref.record);
    ref.page->shrink_estimate(*ref.record);
    RecordNode::destroy(ref.record);
    file_.mark_dirty(ref.page);
    if (is_empty_record(previous)) {
      handle.clear();
    } else {
      handle.attach(ref.page, previous);
    }
    return;
  }
  // A leaf's first record goes through remove, which fixes the entries above it. Keys are copied
  // first, because remove destroys the node and may free pages.
  std::vector<uint8_t> key(ref.record->bytes(), ref.record->bytes() + ref.record->key_length);
  RecordRef before = find_last_before(key.data(), key.size());
  std::vector<uint8_t> before_key;
  if (before) before_key.assign(before.record->bytes(), before.record->bytes() + before.record->key_length);
  remove(key.data(), key.size());
  if (before) {
    handle.set_key(before_key.data(), before_key.size());
  } else {
    handle.clear();
  }
}

size_t PageTree::remove_run(const uint8_t* begin, size_t begin_length, const uint8_t* end, size_t end_length,
                            const std::function<bool(const RecordNode&)>& select) {
  // Removes, from the last record before `end` back to `begin` inclusive, each record that
  // `select` accepts, and returns how many were removed. After a removal, remove_at leaves the
  // handle on the record before, and reattach resumes the walk there.
  size_t removed = 0;
  PositionHandle handle(&file_);
  RecordRef ref = find_last_before(end, end_length);
  while (ref && compare_keys(ref.record->bytes(), ref.record->key_length, begin, begin_length) >= 0) {
    if (select(*ref.record)) {
      point(handle, ref);
      remove_at(handle);
      ++removed;
      ref = reattach(handle);
      continue;
    }
    RecordNode* previous = RecordTree::previous(ref.record);
    if (previous && !is_empty_record(previous)) {
      ref = checked_step({ref.page, previous}, ref.record->bytes(), ref.record->key_length, -1);
    } else {
      // At the start of a leaf, the walk crosses to the previous leaf by a fresh lookup on the
      // key.
      const std::vector<uint8_t> key(ref.record->bytes(), ref.record->bytes() + ref.record->key_length);
      ref = find_last_before(key.data(), key.size());
    }
  }
  return removed;
}

void PageTree::replace_in_place(PositionHandle& handle) {
  check_or_fault(!file_.reader_mode(), fault::kInPlaceInReaderMode);
  RecordRef ref = reattach(handle);
  check_or_fault(ref.record != nullptr, fault::kDeleteMissingRecord);
  // Only marks the handle's page dirty; the record itself is not touched here.
  file_.mark_dirty(ref.page);
}

RecordRef PageTree::reattach(PositionHandle& handle) {
  check_or_fault(file_.refresh_header() == 0, fault::kRefreshBeforeReattach);
  if (handle.attached()) return {handle.page(), handle.node()};
  // A handle that designates nothing, or has an empty key, finds nothing.
  if (!handle.designates() || handle.key_length() == 0) return {};
  std::vector<uint8_t> key(handle.key(), handle.key() + handle.key_length());
  RecordRef ref = find_exact(key.data(), key.size());
  if (ref) handle.attach(ref.page, ref.record);
  return ref;
}

// Follows entries toward `key` until one names `page_number` as its child. Reaching a leaf, or a
// page with no entry for the key, faults.
RecordRef PageTree::find_parent_entry(const uint8_t* key, size_t key_length, int32_t page_number) {
  PageNode* page = file_.load_root();
  for (;;) {
    check_or_fault(!page->is_leaf(), fault::kMovedPageParentMissing);
    RecordNode* entry = page->records.last_not_after(key, key_length, false);
    check_or_fault(entry != nullptr, fault::kMovedPageParentMissing);
    if (entry->child == page_number) return {page, entry};
    page = child_of(page, entry);
  }
}

}  // namespace tps
