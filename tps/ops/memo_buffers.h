// The program's memo buffers: one per memo of a table, a MEMO as long as
// its declared size and padded with spaces after its text, a BLOB as long
// as its value.
//
// Beside each buffer the table keeps where its text may end: every byte
// from there on is known to be a space. A read then pads only what the
// text it replaces covered, and a trim looks for the end of the text only
// below that mark, instead of going over the whole declared size each time.
// Any access that may write to a buffer without saying where its text ends
// forgets the mark, so a writer that knows nothing of it cannot leave old
// text behind a shorter new one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tps/table/byte_string.h"

namespace tps {

class MemoBuffers {
 public:
  size_t size() const { return buffers_.size(); }
  void resize(size_t count) {
    buffers_.resize(count);
    text_ends_.resize(count, kUnknown);
    replaced_ends_.resize(count, kUnknown);
  }

  const Bytes& operator[](size_t i) const { return buffers_[i]; }
  const Bytes& at(size_t i) const { return buffers_.at(i); }
  // For writing: the buffer's text end is forgotten.
  Bytes& operator[](size_t i) {
    text_ends_[i] = kUnknown;
    return buffers_[i];
  }
  Bytes& at(size_t i) {
    Bytes& buffer = buffers_.at(i);
    text_ends_[i] = kUnknown;
    return buffer;
  }
  const std::vector<Bytes>& buffers() const { return buffers_; }

  // Every byte of buffer `i` from here to its end is a space.
  size_t text_end(size_t i) const { return std::min(text_ends_[i], buffers_[i].size()); }
  void text_ends(std::vector<size_t>& out) const {
    out.resize(size());
    for (size_t i = 0; i < size(); ++i) out[i] = text_end(i);
  }

  // Writing a MEMO's text: `begin_text` makes buffer `i` `size` bytes long
  // and gives its bytes; the caller writes its text into the first bytes
  // only, then `end_text` pads the rest with spaces and keeps where the
  // text ends. Until then the mark is forgotten: a writer stopped on the
  // way (a read that fails halfway through a record's memos) may have
  // written past it.
  uint8_t* begin_text(size_t i, size_t size) {
    Bytes& buffer = buffers_[i];
    if (buffer.size() != size) {
      buffer.resize(size);
      text_ends_[i] = kUnknown;
    }
    replaced_ends_[i] = text_end(i);
    text_ends_[i] = kUnknown;
    return buffer.data();
  }
  void end_text(size_t i, size_t length) {
    Bytes& buffer = buffers_[i];
    length = std::min(length, buffer.size());
    const size_t replaced_end = std::min(replaced_ends_[i], buffer.size());
    if (replaced_end > length)
      std::fill(buffer.begin() + length, buffer.begin() + replaced_end, kSpace);
    replaced_ends_[i] = kUnknown;
    text_ends_[i] = length;
  }

 private:
  static constexpr size_t kUnknown = std::numeric_limits<size_t>::max();
  static constexpr uint8_t kSpace = 0x20;

  std::vector<Bytes> buffers_;
  std::vector<size_t> text_ends_;
  // While a text is written: where the text it replaces ended.
  std::vector<size_t> replaced_ends_;
};

}  // namespace tps
