/*
 * Keeps a file object's pages in two places: cached on the clean or dirty list, or kept out of the
 * cache on a retired list. Both kinds are filed in one number map, so evicting a page and taking
 * it back only move its list links. Loads come back through find_or_revive and taken_back,
 * evictions go through evict and retire, and a commit hands each written page to retire_written. A
 * separate use list of dirty decoded leaves, with its own clock, feeds idle_dirty_leaf for early
 * images.
 */
#include "tps/page/page_cache.h"

#include "tps/tree/position_handle.h"

namespace tps {

// Starts from the header size and adds each record's share, giving the same sum grow_estimate
// would have reached record by record.
void PageNode::recompute_estimate() {
  estimate = kPageHeaderSize;
  records.for_each([&](RecordNode* r) { grow_estimate(*r); });
}

namespace {

// The default lives in a function-local static, so it exists before its first use;
// set_default_early_image_policy overwrites it in place.
PageCache::EarlyImagePolicy& default_early_image_policy() {
  static PageCache::EarlyImagePolicy policy;
  return policy;
}

}  // namespace

// The default is copied here, so changing it later affects only caches constructed afterwards.
PageCache::PageCache() : early_policy_(default_early_image_policy()) {}

void PageCache::set_default_early_image_policy(EarlyImagePolicy policy) {
  default_early_image_policy() = policy;
}

PageNode* PageCache::find_or_revive(int32_t number) {
  PageNode* const* page = pages_.find(number);
  return page ? taken_back(*page) : nullptr;
}

// A kept page held only as its image (loaded false) gives nullptr and stays on its retired list.
PageNode* PageCache::find_or_revive_decoded(int32_t number) {
  PageNode* const* page = pages_.find(number);
  return page && (*page)->loaded ? taken_back(*page) : nullptr;
}

// Both stamps take the current clock without advancing it; trim measures a page's age from
// `created`.
PageNode* PageCache::add(FileObject* file, int32_t number) {
  auto* page = new PageNode();
  page->file = file;
  page->number = number;
  page->last_access = page->created = clock_;
  file_under(number, page);
  clean_.push_back(page);
  return page;
}

// Only a kept page under the number is deleted; a cached one would just be overwritten in the map,
// which the callers' REQUIRES rule excludes.
void PageCache::file_under(int32_t number, PageNode* page) {
  // What was kept under the number is no longer what the disk will hold.
  if (PageNode* const* filed = pages_.find(number); filed && (*filed)->kept) forget(*filed);
  pages_.put(number, page);
}

void PageCache::rehash(PageNode* page, int32_t number) {
  note_layout_change();
  pages_.erase(page->number);
  page->number = number;
  file_under(number, page);
}

// All old numbers are erased before any page is filed, so swaps work: with A at 5 going to 7 and B
// at 7 going to 5, erasing 5 and 7 first means filing A under 7 is never undone by erasing B's old
// number.
void PageCache::renumber(const std::vector<std::pair<PageNode*, int32_t>>& numbers) {
  if (numbers.empty()) return;
  note_layout_change();
  for (const auto& [page, number] : numbers) pages_.erase(page->number);
  for (const auto& [page, number] : numbers) {
    page->number = number;
    file_under(number, page);
  }
}

// Only clean touches advance the clock; dirty pages are not on the LRU list.
void PageCache::touch(PageNode* page) {
  if (page->dirty) {
    note_dirty_use(page);
    return;
  }
  clean_.remove(page);
  clean_.push_back(page);
  page->last_access = ++clock_;
}

bool PageCache::mark_dirty(PageNode* page) {
  if (page->dirty) return false;
  clean_.remove(page);
  dirty_.push_back(page);
  page->dirty = true;
  note_dirty_use(page);
  return true;
}

// A use only stamps the page: moving it to the end of the list at every
// use would touch its neighbours, pages long out of the processor's cache,
// at every step of every descent, transaction or not. The search for an
// idle page puts the busy ones it meets at the back instead.
void PageCache::note_dirty_use(PageNode* page) {
  if (!page->loaded || !page->is_leaf()) return;
  if (!dirty_use_.holds(page)) dirty_use_.push_back(page);
  page->last_dirty_use = ++dirty_clock_;
}

// Scans from the front, moving each live page it meets to the back. With idle_factor 4 and 3001
// leaves listed, a page is due after 12004 dirty uses since its last one. Stale entries are
// dropped without counting toward the 16, and a pinned page counts as busy. A returned page stays
// listed until keep_image_only removes it.
PageNode* PageCache::idle_dirty_leaf() {
  constexpr int kBusyPagesPassed = 16;  // at most, per call: an operation's end stays short
  for (int busy = 0; dirty_use_.size() > early_policy_.keep_decoded && busy < kBusyPagesPassed;) {
    PageNode* page = dirty_use_.front();
    dirty_use_.remove(page);
    if (!page->loaded || !page->is_leaf()) continue;  // a root leaf that grew a level
    dirty_use_.push_back(page);
    const uint64_t idle = dirty_clock_ - page->last_dirty_use;
    if (idle >= uint64_t(early_policy_.idle_factor) * dirty_use_.size() && page->pins == 0)
      return page;
    ++busy;
  }
  return nullptr;
}

// The shape and flag must be saved first: keep_image_only clears the records and resets
// shaped_by_changes.
void PageCache::keep_early_image(PageNode* page) {
  page->early =
      PageNode::EarlyImage{page->records.shape(), page->estimate, page->shaped_by_changes};
  keep_image_only(page);
}

void PageCache::restore_early_page(PageNode* page) {
  page->records.reshape(page->early->shape);
  page->estimate = page->early->estimate;
  page->shaped_by_changes = page->early->shaped_by_changes;
  page->early.reset();
}

// Handles are detached before the delete so none point into freed memory.
void PageCache::remove(PageNode* page) {
  note_layout_change();
  PositionHandle::detach_all(page);
  forget_dirty_use(page);
  (page->dirty ? dirty_ : clean_).remove(page);
  pages_.erase(page->number);
  delete page;
}

// With keep_decoded, loaded clean pages are retired, and the oldest may be forgotten past the
// limits; image-only clean pages and every dirty page are freed.
void PageCache::drop_all(bool keep_decoded) {
  note_layout_change();
  if (!keep_decoded) forget_retired();
  while (!clean_.empty()) {
    PageNode* page = clean_.front();
    if (keep_decoded && page->loaded) {
      clean_.remove(page);
      retire(page);
    } else {
      remove(page);
    }
  }
  while (!dirty_.empty()) remove(dirty_.front());
}

// `candidate` in trim is read before this call because removing a page clears its list_next.
void PageCache::evict(PageNode* page) {
  clean_.remove(page);
  retire(page);
}

// A decoded page now matches the disk, so its image is freed. Its tree keeps the shape its changes
// gave it, which settle_shape undoes before the next change.
void PageCache::retire_written(PageNode* page) {
  dirty_.remove(page);
  forget_dirty_use(page);
  page->dirty = false;
  if (page->loaded) {
    page->image.clear();
    page->image.shrink_to_fit();
    page->image_built = false;
    page->shaped_by_changes = true;
  }  // else only moved, never decoded: kept as the image just written
  retire(page);
}

void PageCache::keep_image_only(PageNode* page) {
  PositionHandle::detach_all(page);
  forget_dirty_use(page);
  const RecordNode* first = page->records.first();
  // The first key is copied before the records are cleared; it is the only way to find the page's
  // parent afterwards.
  if (first) page->first_key.emplace(first->bytes(), first->bytes() + first->key_length);
  page->records.clear();
  page->loaded = false;
  page->shaped_by_changes = false;
}

// Keeps a page that is on neither list, filed where it is.
void PageCache::retire(PageNode* page) {
  // Once a list holds one page over its limit (the 257th leaf), its least recently kept page is
  // deleted and unfiled.
  PositionHandle::detach_all(page);
  page->kept = true;
  PageList& list = retired_list(page);
  list.push_back(page);
  if (list.size() > (page->is_leaf() ? kRetiredLimit : kRetiredIndexLimit)) forget(list.front());
}

PageNode* PageCache::taken_back(PageNode* page) {
  if (!page->kept) return page;
  retired_list(page).remove(page);
  page->kept = false;
  page->last_access = page->created = clock_;
  clean_.push_back(page);
  return page;
}

void PageCache::forget(PageNode* kept) {
  retired_list(kept).remove(kept);
  pages_.erase(kept->number);
  delete kept;
}

void PageCache::forget_retired() {
  for (PageList* list : {&retired_leaves_, &retired_index_pages_})
    while (!list->empty()) forget(list->front());
}

// Walks from the least recently used end. At clock 1000, with 50 clean pages and a page created at
// 200, the average share is 16, so that page goes only if idle for 64 ticks or more. Reaching a
// young page stops the walk, since every later page is more recent, and pinned pages are skipped.
void PageCache::trim() {
  constexpr uint32_t kKeepAtLeast = 20;
  constexpr uint32_t kEvictAlways = 100;
  PageNode* candidate = clean_.front();
  while (candidate && clean_.size() >= kKeepAtLeast) {
    PageNode* page = candidate;
    candidate = page->list_next;
    if (clean_.size() < kEvictAlways) {
      uint64_t average_share = (clock_ - page->created) / clean_.size();
      if (clock_ - page->last_access < 4 * average_share) break;
    }
    if (page->pins > 0) continue;  // in use by the running operation
    evict(page);
  }
}

}  // namespace tps
