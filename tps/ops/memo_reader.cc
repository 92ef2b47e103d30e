#include "tps/ops/memo_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "platform/text/code_pages.h"
#include "tps/base/bytes.h"
#include "tps/table/memo_chunks.h"
#include "tps/table/record_keys.h"
#include "tps/tree/page_tree.h"

namespace tps {

namespace {

constexpr size_t kMemoPrefixLength = 9;  // table number, 0xFC, record number

}  // namespace

int read_memos(ControlBlock& cb, uint32_t record, MemoBuffers& values, bool text_only) {
  const std::vector<MemoDeclaration>& memos = cb.layout.memos;
  values.resize(memos.size());
  cb.memo_fill.assign(memos.size(), 0);
  // The chunks are written into the first bytes of each MEMO buffer only,
  // converted on the way when the file holds OEM text; the rest is padded
  // below.
  cb.memo_text.assign(memos.size(), nullptr);
  for (size_t i = 0; i < memos.size(); ++i)
    if (!memos[i].is_blob()) cb.memo_text[i] = values.begin_text(i, memos[i].size);
  std::map<uint8_t, std::vector<Bytes>> blob_chunks;  // only tables with BLOBs fill it

  uint8_t prefix[kMemoPrefixLength];
  store_u32be(prefix, cb.table_number);
  prefix[4] = record_type::kMemo;
  store_u32be(prefix + 5, record);
  PageTree tree(*cb.file);
  auto converts = [&](const MemoDeclaration& memo) { return cb.oem && !memo.is_binary(); };
  cb.memo_leaves.aim(cb.memo_hint, record);
  RecordRef ref = tree.find_first_after(prefix, sizeof prefix, cb.memo_hint);
  cb.memo_leaves.note(cb.memo_hint, record);
  while (ref && ref.record->key_length >= sizeof prefix &&
         std::memcmp(ref.record->bytes(), prefix, sizeof prefix) == 0) {
    const RecordNode& node = *ref.record;
    const uint8_t memo = node.bytes()[kMemoPrefixLength];
    // Records of other shapes under the prefix (a damaged file) are passed over.
    if (node.key_length == kMemoKeyLength && memo < memos.size()) {
      if (memos[memo].is_blob()) {
        if (!text_only) blob_chunks[memo].emplace_back(node.data(), node.data() + node.data_length());
      } else {
        size_t& fill = cb.memo_fill[memo];
        const size_t take = std::min(node.data_length(), memos[memo].size - fill);
        if (converts(memos[memo])) {
          text::oem_to_ansi_copy(cb.memo_text[memo] + fill, node.data(), take);
        } else {
          std::memcpy(cb.memo_text[memo] + fill, node.data(), take);
        }
        fill += take;
      }
    }
    ref = tree.step_after(ref, cb.search_bound, cb.memo_hint);
  }
  // The walk stopped where the next record's memos begin when records are
  // read in their numbers' order (a scan of the file, an export): the next
  // search starts in that leaf instead of descending from the root.
  tree.remember(cb.memo_hint, ref);

  int result = 0;
  for (size_t i = 0; i < memos.size(); ++i) {
    const MemoDeclaration& memo = memos[i];
    if (!memo.is_blob()) {
      values.end_text(i, cb.memo_fill[i]);
    } else if (!text_only) {
      std::optional<Bytes> blob = blob_from_chunks(blob_chunks[uint8_t(i)], converts(memo));
      if (blob) {
        values[i] = std::move(*blob);
      } else {
        values[i].clear();
        result = error::kUnsupportedFunction;
      }
    }
  }
  return result;
}

}  // namespace tps
