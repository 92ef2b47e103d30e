// The records of one cached page in key order: a weight-balanced binary
// search tree whose nodes also count their subtree, giving the record count,
// rank access and the median that a page split uses.
//
// Balance after an insertion below node Q (left L, right R): with
// d = count(R) - count(L), rotate left when d > 0 and d - count(R.left) > 0,
// rotate right when d < 0 and d + count(L.right) < 0. Removal takes the
// in-order neighbour from the larger subtree. The split point of a page (the
// root node) therefore follows from the exact insertion history, as in every
// other program writing these files.
#pragma once

#include <cstdint>
#include <vector>

#include "tps/tree/record_node.h"

namespace tps {

class RecordTree {
 public:
  RecordTree() : membership_(new_membership()) {}
  ~RecordTree() { clear(); }
  RecordTree(const RecordTree&) = delete;
  RecordTree& operator=(const RecordTree&) = delete;
  RecordTree(RecordTree&& other) noexcept
      : root_(other.root_), whole_block_(other.whole_block_), membership_(new_membership()) {
    other.root_ = nullptr;
    other.whole_block_ = false;
    other.membership_ = new_membership();
  }
  RecordTree& operator=(RecordTree&& other) noexcept;

  // Tells whether a node once found in this tree is in it still. Every
  // tree starts with a number no other tree ever had, and takes a new one
  // whenever a node may have left it: unlinked, released, moved, freed.
  // Insertions and changes of shape keep it: every node stays, and
  // next() and previous() of each stay right.
  uint64_t membership() const { return membership_; }

  uint32_t size() const { return subtree_count(root_); }
  bool empty() const { return root_ == nullptr; }
  RecordNode* root() const { return root_; }

  // Inserts `node` (taking ownership). Returns false, leaving the tree and
  // the node untouched, when a record with an equal key exists.
  bool insert(RecordNode* node) { return insert_or_find(node) == nullptr; }
  // The same in one search: nullptr when `node` went in; else the record
  // with its key, and `node` stays the caller's.
  RecordNode* insert_or_find(RecordNode* node);
  // Unlinks `node` from the tree and returns it (ownership to the caller).
  // REQUIRES: node is in this tree.
  RecordNode* unlink(RecordNode* node);

  RecordNode* first() const;
  RecordNode* last() const;
  static RecordNode* next(const RecordNode* node);
  static RecordNode* previous(const RecordNode* node);
  RecordNode* at(uint32_t rank) const;  // 0-based; nullptr past the end

  // The last record whose key is <= (or < when `strict`) the given key.
  RecordNode* last_not_after(const uint8_t* key, size_t key_length, bool strict) const;
  // The first record whose key is > the given key.
  RecordNode* first_after(const uint8_t* key, size_t key_length) const;
  // The record with exactly this key.
  RecordNode* find(const uint8_t* key, size_t key_length) const;

  // Replaces the contents by `nodes` (already in key order), as a perfectly
  // balanced tree: the first n/2 form the left subtree, the next the root.
  // `whole_block`: the nodes are every node of one node block (a page just
  // decoded), so clearing the tree can free that block at once.
  void assign_sorted(const std::vector<RecordNode*>& nodes, bool whole_block = false);
  // Rebuilds the same records into the shape assign_sorted gives: the
  // shape decoding the page's image would give.
  void rebalance();
  // The tree's shape: the size of each node's left subtree, in preorder.
  // With the records in key order it gives back the very same tree.
  std::vector<uint16_t> shape() const;
  // Rebuilds the same records into a shape shape() gave for them. Fault
  // 1602 when it does not fit their number.
  void reshape(const std::vector<uint16_t>& shape);
  // Detaches and returns the whole node structure (caller owns the nodes).
  RecordNode* release();
  // Takes over a detached subtree as the whole tree.
  void adopt(RecordNode* subtree);
  // Moves the records into new nodes that lie side by side in one block, in
  // key order, with the same shape. Nodes added one by one lie wherever the
  // allocator put them, among other pages' nodes; gathered, a page's walks
  // and searches touch a few neighbouring stretches of memory instead.
  // Pointers to the old nodes are left dangling.
  void gather();
  void clear();

  // Calls f on every node in key order. Made for walking whole pages whose
  // nodes are not in the processor's cache: on the way down to each
  // subtree's first node the walk asks for the right children it passes,
  // so their loads overlap instead of waiting one after the other.
  template <typename F>
  void for_each(F&& f) const {
    for (RecordNode* n = leftmost_fetching(root_); n; n = next_fetching(n)) f(n);
  }

 private:
  static RecordNode* leftmost_fetching(RecordNode* node);
  static RecordNode* next_fetching(const RecordNode* node);
  static uint64_t new_membership();

  RecordNode* root_ = nullptr;
  // Every node lies in one node block that holds no other node: clear()
  // frees the block instead of walking the nodes, long out of the
  // processor's cache when a trimmed page goes. Any change of membership
  // (insertion, unlinking, release, adoption) ends it; gather() starts it.
  bool whole_block_ = false;
  uint64_t membership_;
};

// Inline: a scan takes it at every record.
inline RecordNode* RecordTree::next(const RecordNode* node) {
  if (node->right) {
    RecordNode* n = node->right;
    while (n->left) n = n->left;
    return n;
  }
  const RecordNode* n = node;
  while (n->parent && n->parent->right == n) n = n->parent;
  return n->parent;
}

}  // namespace tps
