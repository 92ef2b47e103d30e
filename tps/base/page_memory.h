// Memory for what the engine holds of its files' pages: the node blocks of
// decoded pages and the page images. (Record nodes made one by one, small
// and short-lived, stay with the general heap, whose per-thread caches serve
// them faster.)
//
// A large transaction or a key build keeps tens of thousands of pages in
// memory, scattered over hundreds of megabytes, and walks them at random.
// Out of the general heap every 4 KiB of that is a page of its own to the
// processor's address translation (and, first touched, a fault of its own).
// The arena takes its memory in 2 MiB chunks that it asks the kernel to
// back with huge pages where it can, so the same walks stay within a few
// hundred translations.
//
// Blocks come in 16-byte size classes up to 64 KiB; a block given back
// waits on its class's list for the next block of that class. Larger
// blocks go to the general heap. Chunks stay with the arena for the life of
// the process (the engine's pools of decoded pages are bounded; what a
// large transaction took is there for the next one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tps {

class PageArena {
 public:
  static constexpr size_t kGranule = 16;
  static constexpr size_t kLargestPooled = 64 * 1024;
  static constexpr size_t kChunkBytes = 2 * 1024 * 1024;

  PageArena() = default;
  ~PageArena();  // unmaps its chunks: every block must be back or unused
  PageArena(const PageArena&) = delete;
  PageArena& operator=(const PageArena&) = delete;

  // A block of `bytes` (> 0), aligned to 16. Throws std::bad_alloc when the
  // kernel has no memory for it.
  void* take(size_t bytes);
  // Gives back a block take(bytes) returned, with the same `bytes`.
  void give(void* block, size_t bytes);

  size_t chunk_count() const;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // A block of no bytes still takes the smallest class.
  static size_t class_of(size_t bytes) {
    return bytes == 0 ? 1 : (bytes + kGranule - 1) / kGranule;
  }
  void* carve(size_t rounded);
  void new_chunk();
  void push_free(void* block, size_t size_class);

  mutable std::mutex mutex_;
  std::array<FreeBlock*, kLargestPooled / kGranule + 1> free_{};
  uint8_t* next_ = nullptr;  // the current chunk's unused part
  uint8_t* end_ = nullptr;
  std::vector<void*> chunks_;
};

// The process's arena. With AddressSanitizer the engine's blocks come from
// the general heap instead, so that every one is checked on its own.
void* take_page_memory(size_t bytes);
void give_page_memory(void* block, size_t bytes);

// For containers of page bytes (page images).
template <typename T>
struct PageMemoryAllocator {
  using value_type = T;
  PageMemoryAllocator() = default;
  template <typename U>
  PageMemoryAllocator(const PageMemoryAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(take_page_memory(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { give_page_memory(p, n * sizeof(T)); }
  friend bool operator==(const PageMemoryAllocator&, const PageMemoryAllocator&) { return true; }
};

}  // namespace tps
