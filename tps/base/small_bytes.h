// A byte string that holds up to `Inline` bytes in itself and only longer
// ones on the heap: for the short strings built by the hundred thousand
// (one key entry per key of every record written), which then cost no
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tps {

template <size_t Inline>
class SmallBytes {
 public:
  SmallBytes() = default;
  SmallBytes(const SmallBytes& other) { assign(other.begin(), other.end()); }
  SmallBytes& operator=(const SmallBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  SmallBytes(SmallBytes&& other) noexcept { *this = std::move(other); }
  SmallBytes& operator=(SmallBytes&& other) noexcept {
    if (this == &other) return *this;
    size_ = other.size_;
    capacity_ = other.capacity_;
    heap_ = std::move(other.heap_);
    if (!heap_ && size_) std::memcpy(inline_, other.inline_, size_);
    other.size_ = 0;
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return heap_ ? heap_.get() : inline_; }
  const uint8_t* data() const { return heap_ ? heap_.get() : inline_; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return data()[i]; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }

  friend bool operator==(const SmallBytes& a, const SmallBytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
  }

  // Sets the length; new bytes are zero, as with a vector.
  void resize(size_t size) {
    if (size > capacity()) {
      auto grown = std::make_unique<uint8_t[]>(size);  // zeroed
      if (size_) std::memcpy(grown.get(), data(), size_);
      heap_ = std::move(grown);
      capacity_ = size;
    } else if (size > size_) {
      std::memset(data() + size_, 0, size - size_);
    }
    size_ = size;
  }
  void assign(const uint8_t* first, const uint8_t* last) {
    const size_t size = size_t(last - first);
    if (size > capacity()) {
      auto grown = std::make_unique_for_overwrite<uint8_t[]>(size);
      std::memcpy(grown.get(), first, size);
      heap_ = std::move(grown);
      capacity_ = size;
    } else if (size) {
      std::memmove(data(), first, size);
    }
    size_ = size;
  }

 private:
  size_t capacity() const { return heap_ ? capacity_ : Inline; }

  size_t size_ = 0;
  size_t capacity_ = 0;  // of heap_
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t inline_[Inline];
};

}  // namespace tps
