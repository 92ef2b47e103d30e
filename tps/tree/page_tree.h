// The page tree of a file object: every stored record of the file, in key
// order, in leaf pages under index pages whose entries carry the first key
// of their child's subtree.
//
// Every operation starts by refreshing the header view. Changing operations
// require update mode. RecordRef results point into the page cache and stay
// valid only until the next operation that may load a page or split one (a
// split moves both halves' records into new nodes); keep a PositionHandle
// to designate a record for longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tps/page/file_object.h"
#include "tps/tree/position_handle.h"

namespace tps {

struct RecordRef {
  PageNode* page = nullptr;
  RecordNode* record = nullptr;
  explicit operator bool() const { return record != nullptr; }
};

// An index page a descent passed on its way to a leaf: the last one, the
// leaf's parent.
struct PassedParent {
  int32_t number = 0;
  bool known = false;  // false: the descent met no index page
};

// The leaf page where an earlier search of one caller, or a walk on from
// it, ended, and the index page above that leaf. A search given it looks in
// the leaf first and takes it only when the page is still cached (or kept
// decoded beside the cache, which files it again), is a leaf
// of this file, and holds records on both sides of the key: then the key's
// place can be in no other page. Else it looks in the index page the same
// way (still cached or kept, one level above the leaves, entries on both
// sides of the key) and goes down from there. Otherwise the search descends from
// the root as usual. Record-by-record reads in key order mostly stay in one
// leaf, and skip the index pages above it; reads that jump between nearby
// leaves (records fetched in the order of another key, a record's memo
// chunks) skip all index pages but the last.
//
// Some callers' searches never land in the leaf of the one before (a
// record's memo chunks, read in the order of a name key): after two
// searches in a row that the leaf could not serve, the leaf is no longer
// tried, until a search ends in it again.
//
// The hint also keeps the record the search ended at, for as long as the
// leaf's tree keeps the same membership (RecordTree::membership): a search
// for a key right beside it (the record itself, the one after it, the
// first after a key just before it) takes it or its neighbour without a
// search of the leaf.
struct LeafHint {
  const FileObject* file = nullptr;  // none yet
  int32_t page = 0;
  PassedParent parent;
  uint8_t leaf_misses = 0;  // searches in a row the leaf could not serve
  RecordNode* record = nullptr;        // in the leaf `page`, while it has
  uint64_t membership = 0;             // this membership
};

class PageTree {
 public:
  explicit PageTree(FileObject& file) : file_(file) {}

  // The record with exactly this key.
  RecordRef find_exact(const uint8_t* key, size_t key_length);
  // The last record before the key; the empty record counts as none.
  RecordRef find_last_before(const uint8_t* key, size_t key_length);
  // The first record after the key. When `from` is a cached leaf record with
  // a successor in its page, that successor is returned without a descent.
  RecordRef find_first_after(const uint8_t* key, size_t key_length,
                             const RecordRef* from = nullptr);
  // The record after `from`, a record found in a leaf, in key order: its
  // successor in the page, else the first record after its whole key (a
  // record of another shape may have a longer key than its neighbours, and
  // a key cut short would sort before it). The key is copied into `bound`
  // only for that search, which may evict `from`'s page.
  RecordRef step_after(const RecordRef& from, std::vector<uint8_t>& bound);
  // The same with a hint for the search that crosses into the next leaf;
  // the hint moves with the walk. Both note in the leaf walked off which
  // leaf follows it: until a change of the tree's layout, stepping off its
  // end again goes straight to that leaf.
  RecordRef step_after(const RecordRef& from, std::vector<uint8_t>& bound, LeafHint& hint);
  // The same two searches trying `hint`'s leaf first; the hint is moved to
  // the leaf the search ends in.
  RecordRef find_exact(const uint8_t* key, size_t key_length, LeafHint& hint);
  RecordRef find_first_after(const uint8_t* key, size_t key_length, LeafHint& hint);
  // Moves the hint to the leaf of a record reached otherwise (as by steps
  // from a found one); an empty reference leaves it where it was.
  void remember(LeafHint& hint, const RecordRef& found) const;

  // Inserts a copy of the record (faults 824, 1194, 706).
  void insert(const uint8_t* bytes, uint16_t length, uint16_t key_length);
  // Inserts a copy of the record unless a record with its key is stored;
  // returns that record then, unchanged, and an empty reference after an
  // insert. One descent for what find_exact and insert would do in two.
  RecordRef insert_unless_present(const uint8_t* bytes, uint16_t length, uint16_t key_length);
  // Inserts a record that belongs right next to the handle's record (as the
  // next number appended after the previous one) and moves the handle to it.
  void insert_near(PositionHandle& handle, const uint8_t* bytes, uint16_t length,
                   uint16_t key_length);
  // Deletes the record with this key (faults 1203, 780).
  void remove(const uint8_t* key, size_t key_length);
  // Deletes the handle's record and moves the handle to the previous record.
  void remove_at(PositionHandle& handle);
  // Deletes every record from the last one before `end` back to the first
  // one at or after `begin` that `select` accepts, and returns how many. It
  // walks back through each page: a record that is not its page's first goes
  // without a search, so a long run costs a few descents per page.
  size_t remove_run(const uint8_t* begin, size_t begin_length, const uint8_t* end, size_t end_length,
                    const std::function<bool(const RecordNode&)>& select);
  // Marks the handle's page dirty after its record's data bytes changed in
  // place (same length and key length). Fault 337 in reader mode.
  void replace_in_place(PositionHandle& handle);
  // Re-finds a detached handle's record by its key. Returns the record, or
  // none when it is gone (fault 256 when the header cannot be refreshed).
  RecordRef reattach(PositionHandle& handle);

  // Points the handle at a found record.
  static void point(PositionHandle& handle, const RecordRef& ref) {
    handle.attach(ref.page, ref.record);
  }

  // Page-placement support: the index entry whose child is `page_number`,
  // found by descending along `key` (the first key of that page). Fault
  // 1894 when a leaf is reached first.
  RecordRef find_parent_entry(const uint8_t* key, size_t key_length, int32_t page_number);

 private:
  struct Step {
    PageNode* page;
    RecordNode* entry;  // entry followed to the next level
  };

  PageNode* child_of(PageNode* parent, RecordNode* entry);
  // Refreshes the header view, as a descent does first.
  void refresh_view();
  // Whether a hint may serve at all: it is this file's and the file holds
  // pages. Refreshes the header view.
  bool hint_usable(const LeafHint& hint);
  // The cached page `number` when it is at `level` and the key's place lies
  // under it, with its last record or entry at or before the key; nullptr
  // when it cannot serve. `beside`: a hint whose record, when the page still
  // holds it and the key lies right beside it, spares the page's search.
  PageNode* hinted_page(int32_t number, uint8_t level, const uint8_t* key, size_t key_length,
                        RecordNode** at_or_before, const LeafHint* beside = nullptr);
  // hinted_page for the hint's index page, when it names one.
  PageNode* hinted_parent(const LeafHint& hint, const uint8_t* key, size_t key_length,
                          RecordNode** entry);
  void remember(LeafHint& hint, const RecordRef& found, const PassedParent& parent) const;
  // Notes `record` of `leaf` as the one the hint's search ended at.
  static void note_record(LeafHint& hint, const PageNode* leaf, RecordNode* record);
  // The hint's leaf when it is to be tried and can serve the key.
  PageNode* hinted_leaf(LeafHint& hint, const uint8_t* key, size_t key_length,
                        RecordNode** at_or_before);
  // Moves the hint to where a search that the leaf did not serve ended.
  // `usable`: the hint could serve the search (so its leaf was tried,
  // unless it is being skipped).
  void remember_after_miss(LeafHint& hint, const RecordRef& found, const PassedParent& parent,
                           bool usable) const;
  // A step off the end of a leaf: the first record of the leaf noted to
  // follow it, when the note still holds and the record follows the key;
  // else none, and the step searches.
  RecordRef first_of_following(const PageNode::FollowingLeaf& following, const uint8_t* key,
                               size_t key_length, LeafHint& hint);
  // Notes in the leaf `spent`, when still cached, that the step off its end
  // found `found`, the first record of the following leaf.
  void note_following(int32_t spent, const RecordRef& found, const LeafHint& hint);
  // `spent_leaf`: the number of a leaf known to hold nothing after the key
  // (the one a step walked to its end).
  RecordRef first_after_hinted(const uint8_t* key, size_t key_length, LeafHint& hint, bool try_leaf,
                               std::optional<int32_t> spent_leaf = std::nullopt);
  // `parent`, when given, notes the last index page passed on the way to
  // the leaf reached.
  PageNode* descend_to_leaf(const uint8_t* key, size_t key_length, bool strict,
                            std::vector<Step>* path, PassedParent* parent = nullptr);
  RecordRef first_after_in(PageNode* page, const uint8_t* key, size_t key_length,
                           PassedParent* parent = nullptr);
  // The first record after the key under index page `page`, whose last
  // entry at or before the key is `entry` (nullptr: none).
  RecordRef first_after_below(PageNode* page, RecordNode* entry, const uint8_t* key,
                              size_t key_length, PassedParent* parent);
  RecordRef first_in(PageNode* page, PassedParent* parent = nullptr);
  void insert_into_page(PageNode* page, RecordNode* node);
  // What follows a record linked into a page: its size counted, the page
  // dirty and split when too full.
  void added_to_page(PageNode* page, const RecordNode& node);
  void insert_entry_at_level(uint8_t level, RecordNode* entry);
  void split_if_needed(PageNode* page);
  void split(PageNode* page);
  void repair_path(std::vector<Step>& path);

  FileObject& file_;
};

}  // namespace tps
