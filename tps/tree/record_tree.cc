/*
 * Keeps records in a binary search tree ordered by key, where each node's count is the size of its
 * subtree. The counts drive rank lookups and the size-based rotations insert_or_find makes on its
 * way back up. Nodes are allocated one by one, with their bytes after the header, or placed
 * together in one block by gather; whole_block_ marks a tree still exactly as placed, which lets
 * first() and clear() take the block's shortcuts. Every removal or wholesale replacement of nodes
 * takes a fresh membership number, so a hint holding a node pointer can tell whether it still
 * holds; inserts and reshaping keep it.
 */
#include "tps/tree/record_tree.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tps/base/bytes.h"
#include "tps/errors/fault.h"
#include "tps/errors/fault_codes.h"
#include "tps/tree/node_block.h"

namespace tps {

// One allocation holds the node header and, right after it, room for `length` bytes, which are
// left for the caller to fill.
RecordNode* RecordNode::allocate(uint16_t length, uint16_t key_length) {
  void* memory = ::operator new(sizeof(RecordNode) + length);
  auto* node = new (memory) RecordNode();
  node->length = length;
  node->key_length = key_length;
  return node;
}

RecordNode* RecordNode::create(const uint8_t* bytes, uint16_t length, uint16_t key_length) {
  RecordNode* node = allocate(length, key_length);
  // The guard keeps memcpy from ever seeing a null source, which a zero-length record may pass.
  if (length) std::memcpy(node->bytes(), bytes, length);
  return node;
}

RecordNode* RecordNode::key_copy(const RecordNode& source) {
  // The length passed is the key length, so the copy holds the key and no data bytes.
  return create(source.bytes(), source.key_length, source.key_length);
}

// A node with a nonzero block offset lives in a shared block and goes back to it; only nodes
// allocated one by one are destroyed and freed here. Null is ignored.
void RecordNode::destroy(RecordNode* node) {
  if (!node) return;
  if (node->block_offset != 0) {
    release_block_node(node);
    return;
  }
  node->~RecordNode();
  ::operator delete(node);
}

namespace {

int compare_node(const RecordNode* node, const uint8_t* key, size_t key_length) {
  return compare_keys(node->bytes(), node->key_length, key, key_length);
}

void recount(RecordNode* node) {
  // Children must already be counted, since a node's count includes both subtrees and itself.
  node->count = 1 + subtree_count(node->left) + subtree_count(node->right);
}

// Recurses into right subtrees and loops down left ones, so the recursion depth grows only with
// right links.
void destroy_subtree(RecordNode* node) {
  while (node) {
    destroy_subtree(node->right);
    RecordNode* left = node->left;
    RecordNode::destroy(node);
    node = left;
  }
}

// Each root is the middle of [begin, end): of 5 nodes, index 2 roots with two on each side; of 4,
// index 2 roots with two on its left and one on its right. Counts are set bottom-up.
RecordNode* build_balanced(const std::vector<RecordNode*>& nodes, size_t begin, size_t end,
                           RecordNode* parent) {
  size_t n = end - begin;
  if (n == 0) return nullptr;
  size_t middle = begin + n / 2;
  RecordNode* root = nodes[middle];
  root->parent = parent;
  root->left = build_balanced(nodes, begin, middle, root);
  root->right = build_balanced(nodes, middle + 1, end, root);
  recount(root);
  return root;
}

}  // namespace

// One counter is shared by every tree, and the first value handed out is 1, so 0 never names a
// live membership. Only uniqueness matters, hence relaxed order.
uint64_t RecordTree::new_membership() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

RecordTree& RecordTree::operator=(RecordTree&& other) noexcept {
  if (this != &other) {
    // This tree's own nodes are freed first, and clear renews its membership; the emptied source
    // gets a new one too, so hints aimed at either tree drop their record pointers.
    clear();
    root_ = other.root_;
    whole_block_ = other.whole_block_;
    other.root_ = nullptr;
    other.whole_block_ = false;
    other.membership_ = new_membership();
  }
  return *this;
}

void RecordTree::clear() {
  // When release_whole_block accepts the block, it goes back in one piece; otherwise each node is
  // destroyed on its own, block nodes included.
  if (!whole_block_ || !release_whole_block(root_, size())) destroy_subtree(root_);
  root_ = nullptr;
  whole_block_ = false;
  membership_ = new_membership();
}

// The caller takes ownership of the returned nodes, and the tree is left empty.
RecordNode* RecordTree::release() {
  RecordNode* root = root_;
  root_ = nullptr;
  whole_block_ = false;
  membership_ = new_membership();
  return root;
}

// Everything that allocates comes first, so a failed allocation leaves the
// tree as it was. The old nodes' counts then carry their rank for a moment,
// which maps each link onto the copy of the node it led to.
void RecordTree::gather() {
  std::vector<RecordNode*> old;
  old.reserve(size());
  size_t bytes = 0;
  for_each([&](RecordNode* r) {
    old.push_back(r);
    bytes += node_block_share(r->length);
  });
  if (old.empty()) return;
  std::vector<RecordNode*> copies(old.size());
  NodeBlockWriter block(bytes);
  for (size_t i = 0; i < old.size(); ++i) {
    RecordNode* copy = block.place(old[i]->length, old[i]->key_length);
    std::memcpy(copy->bytes(), old[i]->bytes(), old[i]->length);
    copy->child = old[i]->child;
    // Copied before the old counts are overwritten with ranks below.
    copy->count = old[i]->count;
    copies[i] = copy;
  }
  // The node visited fourth gets count 3, so copy_of maps any link to it onto copies[3]. Those
  // counts are lost, but the old nodes are destroyed right after.
  for (size_t i = 0; i < old.size(); ++i) old[i]->count = uint32_t(i);
  auto copy_of = [&](const RecordNode* n) { return n ? copies[n->count] : nullptr; };
  for (size_t i = 0; i < old.size(); ++i) {
    copies[i]->left = copy_of(old[i]->left);
    copies[i]->right = copy_of(old[i]->right);
    copies[i]->parent = copy_of(old[i]->parent);
  }
  root_ = copy_of(root_);
  for (RecordNode* n : old) RecordNode::destroy(n);
  whole_block_ = true;
  membership_ = new_membership();
}

// After clear, whole_block_ stays false, since a subtree need not be a whole block.
void RecordTree::adopt(RecordNode* subtree) {
  clear();
  root_ = subtree;  // part of some block at most
  if (root_) root_->parent = nullptr;
}

// `nodes` must be in key order; the whole-block mark is kept only for a nonempty tree.
void RecordTree::assign_sorted(const std::vector<RecordNode*>& nodes, bool whole_block) {
  clear();
  root_ = build_balanced(nodes, 0, nodes.size(), nullptr);
  whole_block_ = whole_block && root_;
}

// The same nodes are relinked into a balanced shape; membership stays, since no record came or
// went.
void RecordTree::rebalance() {
  std::vector<RecordNode*> nodes;
  nodes.reserve(size());
  for_each([&](RecordNode* n) { nodes.push_back(n); });
  root_ = build_balanced(nodes, 0, nodes.size(), nullptr);
}

namespace {

// Records each node's left subtree size in preorder, following right links in the loop: root B
// with children A and C gives [1, 0, 0].
void collect_shape(const RecordNode* node, std::vector<uint16_t>& shape) {
  for (; node; node = node->right) {
    shape.push_back(uint16_t(subtree_count(node->left)));
    collect_shape(node->left, shape);
  }
}

// Links the nodes [begin, end) into the shape read from `shape` at `at`,
// their root in `out`; false as soon as the shape does not fit them (the
// caller faults).
bool build_shaped(const std::vector<RecordNode*>& nodes, size_t begin, size_t end,
                  const std::vector<uint16_t>& shape, size_t& at, RecordNode* parent,
                  RecordNode*& out) {
  out = nullptr;
  if (begin == end) return true;
  // The entry must leave the subtree root inside the range, or the shape does not fit these nodes.
  if (at >= shape.size() || shape[at] >= end - begin) return false;
  // With [1, 0, 0] and three nodes, node 1 roots, nodes 0 and 2 each read a 0, and `at` ends at 3.
  const size_t middle = begin + shape[at++];
  RecordNode* root = nodes[middle];
  root->parent = parent;
  if (!build_shaped(nodes, begin, middle, shape, at, root, root->left) ||
      !build_shaped(nodes, middle + 1, end, shape, at, root, root->right))
    return false;
  recount(root);
  out = root;
  return true;
}

}  // namespace

std::vector<uint16_t> RecordTree::shape() const {
  std::vector<uint16_t> out;
  out.reserve(size());
  collect_shape(root_, out);
  return out;
}

// Expects a shape from shape() taken over the same number of nodes.
void RecordTree::reshape(const std::vector<uint16_t>& shape) {
  std::vector<RecordNode*> nodes;
  nodes.reserve(size());
  for_each([&](RecordNode* n) { nodes.push_back(n); });
  size_t at = 0;
  RecordNode* root = nullptr;
  const bool fits = build_shaped(nodes, 0, nodes.size(), shape, at, nullptr, root);
  // A misfitting, short or over-long shape may leave links half rewritten, so a balanced tree is
  // built from the nodes before the fault, leaving the tree whole.
  if (!fits || at != shape.size()) {
    root_ = build_balanced(nodes, 0, nodes.size(), nullptr);
    raise_fault(fault::kDecodedSizeMismatch);
  }
  root_ = root;
}

// Puts `replacement` where `node` hangs under its parent (or at the root).
static void replace_child(RecordNode*& root, RecordNode* node, RecordNode* replacement) {
  RecordNode* parent = node->parent;
  if (!parent) {
    root = replacement;
  } else if (parent->left == node) {
    parent->left = replacement;
  } else {
    parent->right = replacement;
  }
  if (replacement) replacement->parent = parent;
}

// Lifts q's right child r above q; q is recounted before r, because r's count includes q's.
static RecordNode* rotate_left(RecordNode*& root, RecordNode* q) {
  RecordNode* r = q->right;
  replace_child(root, q, r);
  q->right = r->left;
  if (q->right) q->right->parent = q;
  r->left = q;
  q->parent = r;
  recount(q);
  recount(r);
  return r;
}

static RecordNode* rotate_right(RecordNode*& root, RecordNode* q) {
  RecordNode* l = q->left;
  replace_child(root, q, l);
  q->left = l->right;
  if (q->left) q->left->parent = q;
  l->right = q;
  q->parent = l;
  recount(q);
  recount(l);
  return l;
}

// Links `node` in as a leaf unless a record with its key is stored; that record is returned, and
// `node` stays unlinked and the caller's. nullptr means linked. Membership stays, as no record
// went.
RecordNode* RecordTree::insert_or_find(RecordNode* node) {
  RecordNode* parent = nullptr;
  RecordNode** link = &root_;
  const uint8_t* key = node->bytes();
  while (*link) {
    parent = *link;
    int c = compare_node(parent, key, node->key_length);
    if (c == 0) return parent;
    link = c > 0 ? &parent->left : &parent->right;
  }
  node->left = node->right = nullptr;
  node->parent = parent;
  node->count = 1;
  *link = node;
  // The new node does not come from the block, so first()'s block shortcut no longer holds.
  whole_block_ = false;

  // Every subtree on the way up holds one record more. The side the new
  // record went down holds `below` (a rotation there keeps its count), so
  // the other side's count follows from the two without loading that
  // node: it sits off the path, and seldom in the processor's cache.
  RecordNode* below = node;
  for (RecordNode* q = parent; q;) {
    RecordNode* up = q->parent;
    ++q->count;
    const uint32_t path = below->count;
    const uint32_t other = q->count - 1 - path;
    const bool went_left = q->left == below;
    // In both branches d works out to the right side's size minus the left side's.
    const int64_t d = went_left ? int64_t(other) - int64_t(path) : int64_t(path) - int64_t(other);
    // Inserting 1 then 2 gives d = 1 at node 1, and node 2 has no left subtree, so 1 > 0 and 2
    // becomes the root with 1 on its left. d > 0 guarantees q->right exists.
    if (d > 0 && d - int64_t(subtree_count(q->right->left)) > 0) {
      below = rotate_left(root_, q);
    } else if (d < 0 && d + int64_t(subtree_count(q->left->right)) < 0) {
      below = rotate_right(root_, q);
    } else {
      below = q;
    }
    q = up;
  }
  return nullptr;
}

// Returns the detached node, not destroyed, and the caller owns it. The tree is not rebalanced,
// and the membership renewal makes hints drop node pointers.
RecordNode* RecordTree::unlink(RecordNode* node) {
  whole_block_ = false;
  membership_ = new_membership();
  auto decrement_from = [](RecordNode* n) {
    for (; n; n = n->parent) --n->count;
  };
  if (!node->left || !node->right) {
    RecordNode* child = node->left ? node->left : node->right;
    RecordNode* parent = node->parent;
    replace_child(root_, node, child);
    decrement_from(parent);
  } else {
    // Take the in-order neighbour from the larger subtree.
    RecordNode* s;
    // The neighbour s has at most one child, so it splices out like the simple case.
    if (subtree_count(node->right) < subtree_count(node->left)) {
      for (s = node->left; s->right; s = s->right) {
      }
    } else {
      for (s = node->right; s->left; s = s->left) {
      }
    }
    RecordNode* s_child = s->left ? s->left : s->right;
    RecordNode* s_parent = s->parent;
    replace_child(root_, s, s_child);
    // This also passes through `node`, since s lies below it, so node->count is already one less
    // and s can take it over; when s_parent is `node`, its child link was just updated.
    decrement_from(s_parent);
    s->left = node->left;
    s->right = node->right;
    if (s->left) s->left->parent = s;
    if (s->right) s->right->parent = s;
    s->count = node->count;
    replace_child(root_, node, s);
  }
  node->left = node->right = node->parent = nullptr;
  node->count = 1;
  return node;
}

RecordNode* RecordTree::first() const {
  // The nodes of a whole block were placed in key order, and none has
  // gone or come since: the first one placed is the first record.
  if (whole_block_) return first_placed_in_block(root_);
  RecordNode* n = root_;
  while (n && n->left) n = n->left;
  return n;
}

RecordNode* RecordTree::last() const {
  RecordNode* n = root_;
  while (n && n->right) n = n->right;
  return n;
}

RecordNode* RecordTree::leftmost_fetching(RecordNode* node) {
  if (!node) return nullptr;
  for (;; node = node->left) {
    // An in-order walk visits these right children after each left part, so fetching them early
    // hides their load.
    if (node->right) __builtin_prefetch(node->right);
    if (!node->left) return node;
  }
}

// Successor: the leftmost node of the right subtree, else the first ancestor reached from its left
// side; nullptr after the last node.
RecordNode* RecordTree::next_fetching(const RecordNode* node) {
  if (node->right) return leftmost_fetching(node->right);
  const RecordNode* n = node;
  while (n->parent && n->parent->right == n) n = n->parent;
  return n->parent;
}

// Mirror of next_fetching, and nullptr before the first node.
RecordNode* RecordTree::previous(const RecordNode* node) {
  if (node->left) {
    RecordNode* n = node->left;
    while (n->right) n = n->right;
    return n;
  }
  const RecordNode* n = node;
  while (n->parent && n->parent->left == n) n = n->parent;
  return n->parent;
}

// The rank is zero-based: rank 5 at a root with 3 nodes on its left continues right as rank 1.
// nullptr when the rank is past the last node.
RecordNode* RecordTree::at(uint32_t rank) const {
  RecordNode* n = root_;
  while (n) {
    uint32_t left = subtree_count(n->left);
    if (rank < left) {
      n = n->left;
    } else if (rank == left) {
      return n;
    } else {
      rank -= left + 1;
      n = n->right;
    }
  }
  return nullptr;
}

// Gives the last node whose key is before `key`, or equal to it unless `strict`; nullptr when
// there is none.
RecordNode* RecordTree::last_not_after(const uint8_t* key, size_t key_length, bool strict) const {
  RecordNode* candidate = nullptr;
  for (RecordNode* n = root_; n;) {
    int c = compare_node(n, key, key_length);
    if (c < 0 || (c == 0 && !strict)) {
      candidate = n;
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return candidate;
}

// Keys equal to `key` are skipped; nullptr when every key is at or before it.
RecordNode* RecordTree::first_after(const uint8_t* key, size_t key_length) const {
  RecordNode* candidate = nullptr;
  for (RecordNode* n = root_; n;) {
    if (compare_node(n, key, key_length) > 0) {
      candidate = n;
      n = n->left;
    } else {
      n = n->right;
    }
  }
  return candidate;
}

RecordNode* RecordTree::find(const uint8_t* key, size_t key_length) const {
  // The last node at or before the key is the only one that can match exactly.
  RecordNode* n = last_not_after(key, key_length, false);
  return n && compare_node(n, key, key_length) == 0 ? n : nullptr;
}

}  // namespace tps
