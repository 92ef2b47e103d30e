#include "tps/base/page_memory.h"

#include <sys/mman.h>

#include <new>

#include "tps/base/address_sanitizer.h"

#ifdef QV_ADDRESS_SANITIZER
#define QV_PAGE_MEMORY_FROM_HEAP 1
#endif

namespace tps {

PageArena::~PageArena() {
  for (void* chunk : chunks_) munmap(chunk, kChunkBytes);
}

size_t PageArena::chunk_count() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return chunks_.size();
}

void* PageArena::take(size_t bytes) {
  if (bytes > kLargestPooled) return ::operator new(bytes);
  const size_t size_class = class_of(bytes);
  std::lock_guard<std::mutex> hold(mutex_);
  if (FreeBlock* block = free_[size_class]) {
    free_[size_class] = block->next;
    return block;
  }
  return carve(size_class * kGranule);
}

void PageArena::give(void* block, size_t bytes) {
  if (!block) return;
  if (bytes > kLargestPooled) {
    ::operator delete(block);
    return;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  push_free(block, class_of(bytes));
}

void PageArena::push_free(void* block, size_t size_class) {
  auto* free = static_cast<FreeBlock*>(block);
  free->next = free_[size_class];
  free_[size_class] = free;
}

void* PageArena::carve(size_t rounded) {
  if (size_t(end_ - next_) < rounded) new_chunk();
  void* block = next_;
  next_ += rounded;
  return block;
}

// A chunk aligned to its size, so that the kernel can give it one huge
// page: twice the size is mapped and the unaligned ends are let go. What
// was left of the last chunk goes to the free list of its size.
void PageArena::new_chunk() {
  const size_t left = size_t(end_ - next_);
  chunks_.reserve(chunks_.size() + 1);  // may throw: before anything changes
  void* mapped =
      mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<uint8_t*>(mapped);
  auto* chunk = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kChunkBytes - 1) &
                                           ~uintptr_t(kChunkBytes - 1));
  if (chunk > start) munmap(start, size_t(chunk - start));
  uint8_t* chunk_end = chunk + kChunkBytes;
  if (start + 2 * kChunkBytes > chunk_end)
    munmap(chunk_end, size_t(start + 2 * kChunkBytes - chunk_end));
  madvise(chunk, kChunkBytes, MADV_HUGEPAGE);  // refused where huge pages are off: no matter
  chunks_.push_back(chunk);
  if (left >= kGranule) push_free(next_, left / kGranule);
  next_ = chunk;
  end_ = chunk_end;
}

#ifndef QV_PAGE_MEMORY_FROM_HEAP
namespace {

// Never destroyed: blocks are given back until the very end of the process
// (pages of files left open while static objects go).
PageArena& process_arena() {
  static PageArena* arena = new PageArena();
  return *arena;
}

}  // namespace
#endif

void* take_page_memory(size_t bytes) {
#ifdef QV_PAGE_MEMORY_FROM_HEAP
  return ::operator new(bytes);
#else
  return process_arena().take(bytes);
#endif
}

void give_page_memory(void* block, size_t bytes) {
#ifdef QV_PAGE_MEMORY_FROM_HEAP
  (void)bytes;
  ::operator delete(block);
#else
  process_arena().give(block, bytes);
#endif
}

}  // namespace tps
