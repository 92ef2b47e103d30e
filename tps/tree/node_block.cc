#include "tps/tree/node_block.h"

#include <array>
#include <new>

#include "tps/base/address_sanitizer.h"
#include "tps/base/page_memory.h"
#include "tps/errors/fault.h"
#include "tps/errors/fault_codes.h"

#ifdef QV_ADDRESS_SANITIZER
#define QV_POISON_NODES 1
#endif

#ifdef QV_POISON_NODES
#include <sanitizer/asan_interface.h>
#endif

namespace tps {

namespace {

struct BlockHeader {
  uint32_t live = 0;      // nodes placed and not yet destroyed
  uint32_t capacity = 0;  // bytes of the whole block, header included
};

constexpr size_t kAlign = alignof(RecordNode) > 8 ? alignof(RecordNode) : 8;
constexpr size_t round_up(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
constexpr size_t kHeaderBytes = round_up(sizeof(BlockHeader));
#ifdef QV_POISON_NODES
// A poisoned gap after every node, so that running past a node's bytes is
// caught as it would be between two separate allocations.
constexpr size_t kRedZone = 16;
#else
constexpr size_t kRedZone = 0;
#endif

BlockHeader* header_of(RecordNode* node) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(node) - node->block_offset);
}

// Pages freed after the thread's pool is gone (a file left open until the
// program's static objects go) give their blocks straight back to the arena.
thread_local bool pool_gone = false;

// Blocks given back lately, kept for the next ones: every page read takes a
// block of a few kilobytes and every trimmed page gives one back, and the
// pool serves them without the page arena's lock. Blocks are sized in whole
// kibibytes, so a page takes a block another page gave back. A kept block
// is poisoned until it is taken again. Keeping one allocates nothing, so
// giving a block back never fails.
class BlockPool {
 public:
  static constexpr size_t kGranule = 1024;
  static constexpr size_t kLargestKept = 32 * kGranule;
  static constexpr size_t kKeptPerSize = 32;
  static constexpr size_t kBytesKept = 1 << 20;  // at most, over all sizes

  ~BlockPool() {
    for (size_t size = 0; size < kept_.size(); ++size)
      for (size_t i = 0; i < counts_[size]; ++i)
        give_page_memory(kept_[size][i], (size + 1) * kGranule);
    pool_gone = true;
  }

  static size_t rounded(size_t bytes) { return (bytes + kGranule - 1) / kGranule * kGranule; }

  // A block of `capacity` bytes (a rounded() size).
  uint8_t* take(size_t capacity) {
    if (capacity <= kLargestKept) {
      const size_t size = capacity / kGranule - 1;
      if (counts_[size] > 0) {
        uint8_t* block = kept_[size][--counts_[size]];
        bytes_kept_ -= capacity;
#ifdef QV_POISON_NODES
        ASAN_UNPOISON_MEMORY_REGION(block, capacity);
#endif
        return block;
      }
    }
    return static_cast<uint8_t*>(take_page_memory(capacity));
  }

  void give(uint8_t* block, size_t capacity) {
    const size_t size = capacity / kGranule - 1;
    if (capacity > kLargestKept || counts_[size] == kKeptPerSize ||
        bytes_kept_ + capacity > kBytesKept) {
      give_page_memory(block, capacity);
      return;
    }
    kept_[size][counts_[size]++] = block;
    bytes_kept_ += capacity;
#ifdef QV_POISON_NODES
    ASAN_POISON_MEMORY_REGION(block, capacity);
#endif
  }

 private:
  std::array<std::array<uint8_t*, kKeptPerSize>, kLargestKept / kGranule> kept_{};
  std::array<size_t, kLargestKept / kGranule> counts_{};
  size_t bytes_kept_ = 0;
};

thread_local BlockPool pool;

uint8_t* take_block(size_t capacity) {
  if (pool_gone) return static_cast<uint8_t*>(take_page_memory(capacity));
  return pool.take(capacity);
}

void give_back(BlockHeader* header) {
  if (pool_gone) {
    give_page_memory(header, header->capacity);
  } else {
    pool.give(reinterpret_cast<uint8_t*>(header), header->capacity);
  }
}

}  // namespace

RecordNode* first_placed_in_block(const RecordNode* node) {
  const uint8_t* block = reinterpret_cast<const uint8_t*>(node) - node->block_offset;
  return reinterpret_cast<RecordNode*>(const_cast<uint8_t*>(block) + kHeaderBytes);
}

size_t node_block_share(uint16_t length) { return round_up(sizeof(RecordNode) + length) + kRedZone; }

NodeBlockWriter::NodeBlockWriter(size_t bytes) {
  if (bytes == 0) return;
  end_ = kHeaderBytes + bytes;
  const size_t capacity = BlockPool::rounded(end_);
  check_or_fault(capacity <= UINT32_MAX, fault::kDecodedSizeMismatch);
  block_ = take_block(capacity);
  new (block_) BlockHeader{0, uint32_t(capacity)};
  next_ = kHeaderBytes;
#ifdef QV_POISON_NODES
  ASAN_POISON_MEMORY_REGION(block_ + kHeaderBytes, capacity - kHeaderBytes);
#endif
}

NodeBlockWriter::~NodeBlockWriter() {
  if (block_ && reinterpret_cast<BlockHeader*>(block_)->live == 0)
    give_back(reinterpret_cast<BlockHeader*>(block_));
}

RecordNode* NodeBlockWriter::place(uint16_t length, uint16_t key_length) {
  const size_t share = node_block_share(length);
  check_or_fault(block_ && end_ - next_ >= share, fault::kDecodedSizeMismatch);
  uint8_t* at = block_ + next_;
#ifdef QV_POISON_NODES
  ASAN_UNPOISON_MEMORY_REGION(at, sizeof(RecordNode) + length);
#endif
  auto* node = new (at) RecordNode();
  node->length = length;
  node->key_length = key_length;
  node->block_offset = uint32_t(next_);
  next_ += share;
  ++reinterpret_cast<BlockHeader*>(block_)->live;
  return node;
}

void release_block_node(RecordNode* node) {
  BlockHeader* header = header_of(node);
  const size_t length = node->length;
  node->~RecordNode();
#ifdef QV_POISON_NODES
  ASAN_POISON_MEMORY_REGION(node, sizeof(RecordNode) + length);
#else
  (void)length;
#endif
  if (--header->live == 0) give_back(header);
}

bool release_whole_block(RecordNode* node, uint64_t nodes) {
  if (!node || node->block_offset == 0) return false;
  BlockHeader* header = header_of(node);
  if (header->live != nodes) return false;
  give_back(header);
  return true;
}

}  // namespace tps
