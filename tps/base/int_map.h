// Maps from int32 keys in one flat table (open addressing, linear probing),
// for bookkeeping by page number that is filled, read and emptied often:
// no allocation per entry, and neighbouring numbers spread by the hash.
// INT32_MIN cannot be a key.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tps {

template <typename Value>
class FlatIntMap {
 public:
  static constexpr int32_t kNoKey = INT32_MIN;

  // The value stored under `key`, or nullptr (always for kNoKey, which
  // would match an empty slot).
  const Value* find(int32_t key) const {
    if (slots_.empty() || key == kNoKey) return nullptr;
    for (size_t i = home(key);; i = next(i)) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == kNoKey) return nullptr;
    }
  }
  Value* find(int32_t key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  // Stores `value` under `key`. Returns true when the key was new.
  bool put(int32_t key, Value value) {
    if ((size_ + 1) * 2 > slots_.size()) resize(slots_.empty() ? kSmallest : slots_.size() * 2);
    for (size_t i = home(key);; i = next(i)) {
      if (slots_[i].key == key) {
        slots_[i].value = value;
        return false;
      }
      if (slots_[i].key == kNoKey) {
        slots_[i] = {key, value};
        ++size_;
        return true;
      }
    }
  }

  // Removes `key`. Returns false when it was not there. The entries after
  // it in its run move back, so no lookup ever passes a hole; a table that
  // grew for many keys and now holds few gives its memory back.
  bool erase(int32_t key) {
    if (slots_.empty()) return false;
    size_t hole = home(key);
    while (slots_[hole].key != key) {
      if (slots_[hole].key == kNoKey) return false;
      hole = next(hole);
    }
    for (size_t i = next(hole); slots_[i].key != kNoKey; i = next(i)) {
      // The entry at i may fill the hole when its home is not in (hole, i].
      const size_t from_home = (i - home(slots_[i].key)) & mask();
      const size_t from_hole = (i - hole) & mask();
      if (from_home >= from_hole) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = Slot{};
    --size_;
    if (slots_.size() > kShrinkAbove && size_ * 8 < slots_.size()) resize(fitting(size_));
    return true;
  }

  size_t size() const { return size_; }
  void clear() {
    slots_.clear();
    size_ = 0;
  }

 private:
  static constexpr size_t kSmallest = 64;
  static constexpr size_t kShrinkAbove = 1024;

  struct Slot {
    int32_t key = kNoKey;
    Value value{};
  };

  size_t mask() const { return slots_.size() - 1; }
  size_t next(size_t i) const { return (i + 1) & mask(); }
  size_t home(int32_t key) const {
    // Fibonacci hashing spreads runs of neighbouring page numbers.
    return size_t((uint64_t(uint32_t(key)) * 0x9E3779B97F4A7C15ull) >> 32) & mask();
  }
  // The table size for `count` entries: a power of two, a quarter full.
  static size_t fitting(size_t count) {
    size_t slots = kSmallest;
    while (slots < count * 4) slots *= 2;
    return slots;
  }

  void resize(size_t slot_count) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(slot_count, Slot{});
    size_ = 0;
    for (const Slot& s : old)
      if (s.key != kNoKey) put(s.key, s.value);
  }

  std::vector<Slot> slots_;  // a power of two, at most half full
  size_t size_ = 0;
};

using IntMap = FlatIntMap<int32_t>;

}  // namespace tps
