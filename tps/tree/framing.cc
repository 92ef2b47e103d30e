#include "tps/tree/framing.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "tps/base/bytes.h"
#include "tps/errors/fault.h"
#include "tps/errors/fault_codes.h"
#include "tps/tree/node_block.h"

namespace tps {

namespace {

constexpr uint8_t kLengthFollows = 0x80;
constexpr uint8_t kKeyLengthFollows = 0x40;
constexpr uint8_t kPrefixMask = 0x3F;

static_assert(std::endian::native == std::endian::little);

// Neighbouring keys share long prefixes (table, key number, the leading
// key values), so they are compared a word at a time.
size_t shared_prefix(const RecordNode& record, const RecordNode* previous) {
  if (!previous) return 0;
  const size_t cap = std::min<size_t>({kPrefixMask, record.length, previous->length});
  const uint8_t* a = record.bytes();
  const uint8_t* b = previous->bytes();
  size_t n = 0;
  for (; n + 8 <= cap; n += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    // On a little-endian machine the lowest differing bit lies in the first
    // differing byte.
    if (x != y) return n + size_t(std::countr_zero(x ^ y)) / 8;
  }
  while (n < cap && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

// The output is sized once for what the caller expects, grown only when a
// record would not fit, and written through a pointer: one walk over the
// records.
size_t encode_records(const RecordTree& tree, std::vector<uint8_t>& out, size_t at,
                      size_t expected_size) {
  constexpr size_t kLargestFraming = 5;
  if (out.size() < at + expected_size) out.resize(at + expected_size);
  uint8_t* base = out.data();
  const RecordNode* previous = nullptr;
  tree.for_each([&](const RecordNode* r) {
    if (out.size() - at < kLargestFraming + r->length) {
      out.resize(std::max(2 * out.size(), at + kLargestFraming + r->length));
      base = out.data();
    }
    const size_t n = shared_prefix(*r, previous);
    const bool length_differs = !previous || previous->length != r->length;
    const bool key_differs = !previous || previous->key_length != r->key_length;
    base[at++] = uint8_t(n | (length_differs ? kLengthFollows : 0) | (key_differs ? kKeyLengthFollows : 0));
    if (length_differs) {
      store_u16le(base + at, r->length);
      at += 2;
    }
    if (key_differs) {
      store_u16le(base + at, r->key_length);
      at += 2;
    }
    std::memcpy(base + at, r->bytes() + n, r->length - n);
    at += r->length - n;
    previous = r;
  });
  return at;
}

namespace {

// One record's framing as read from a body.
struct Frame {
  uint16_t length = 0;
  uint16_t key_length = 0;
  size_t shared = 0;    // leading bytes taken from the previous record
  size_t fresh_at = 0;  // body offset of the rest
};

// Reads the framing at `pos` and moves `pos` past the record; malformed
// framing (running past the body, lengths out of range, a prefix longer
// than the previous record) raises fault 1602.
Frame read_frame(const uint8_t* body, size_t length, size_t& pos, const Frame& previous) {
  check_or_fault(pos < length, fault::kDecodedSizeMismatch);
  const uint8_t flag = body[pos++];
  Frame frame;
  frame.length = previous.length;
  frame.key_length = previous.key_length;
  if (flag & kLengthFollows) {
    check_or_fault(length - pos >= 2, fault::kDecodedSizeMismatch);
    frame.length = load_u16le(body + pos);
    pos += 2;
  }
  if (flag & kKeyLengthFollows) {
    check_or_fault(length - pos >= 2, fault::kDecodedSizeMismatch);
    frame.key_length = load_u16le(body + pos);
    pos += 2;
  }
  frame.shared = flag & kPrefixMask;
  check_or_fault(frame.key_length <= frame.length && frame.length < kRecordLengthLimit,
                 fault::kDecodedSizeMismatch);
  check_or_fault(frame.shared <= frame.length && frame.shared <= previous.length, fault::kDecodedSizeMismatch);
  const size_t fresh = frame.length - frame.shared;
  check_or_fault(length - pos >= fresh, fault::kDecodedSizeMismatch);
  frame.fresh_at = pos;
  pos += fresh;
  return frame;
}

}  // namespace

// Two passes: the first reads and checks the whole framing and sizes one
// block for all the nodes, the second fills it from the frames read. A
// malformed body so faults before anything is allocated.
size_t decode_records(const uint8_t* body, size_t length, uint32_t count,
                      std::vector<RecordNode*>& out) {
  // Every record takes at least its flag byte.
  check_or_fault(count <= length, fault::kDecodedSizeMismatch);
  thread_local std::vector<Frame> frames;
  frames.resize(count);
  size_t pos = 0;
  size_t block_bytes = 0;
  Frame previous;
  for (Frame& frame : frames) {
    frame = read_frame(body, length, pos, previous);
    block_bytes += node_block_share(frame.length);
    previous = frame;
  }

  NodeBlockWriter block(block_bytes);
  out.reserve(out.size() + count);
  const RecordNode* previous_node = nullptr;
  for (const Frame& frame : frames) {
    RecordNode* node = block.place(frame.length, frame.key_length);
    if (frame.shared) std::memcpy(node->bytes(), previous_node->bytes(), frame.shared);
    std::memcpy(node->bytes() + frame.shared, body + frame.fresh_at, frame.length - frame.shared);
    out.push_back(node);
    previous_node = node;
  }
  return pos;
}

}  // namespace tps
