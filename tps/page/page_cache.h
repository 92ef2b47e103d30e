// The page cache of one file object: cached pages by number, a clean list in
// least-recently-used order and a dirty list in the order pages were first
// changed, with the access clock that drives eviction.
//
// Dirty pages are never evicted; they leave the cache only when a commit
// writes them home or a discard drops them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tps/base/int_map.h"
#include "tps/page/page_node.h"

namespace tps {

// An intrusive doubly linked list of pages, through the links named.
template <PageNode* PageNode::*Prev, PageNode* PageNode::*Next>
class BasicPageList {
 public:
  void push_back(PageNode* page) {
    page->*Prev = tail_;
    page->*Next = nullptr;
    if (tail_) {
      tail_->*Next = page;
    } else {
      head_ = page;
    }
    tail_ = page;
    ++size_;
  }
  void remove(PageNode* page) {
    if (page->*Prev) {
      page->*Prev->*Next = page->*Next;
    } else {
      head_ = page->*Next;
    }
    if (page->*Next) {
      page->*Next->*Prev = page->*Prev;
    } else {
      tail_ = page->*Prev;
    }
    page->*Prev = page->*Next = nullptr;
    --size_;
  }
  bool holds(const PageNode* page) const { return page->*Prev != nullptr || head_ == page; }
  PageNode* front() const { return head_; }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  PageNode* head_ = nullptr;
  PageNode* tail_ = nullptr;
  uint32_t size_ = 0;
};

// The clean, dirty and kept lists.
using PageList = BasicPageList<&PageNode::list_prev, &PageNode::list_next>;
// Dirty leaves holding their records, by their first use (page_cache.cc).
using DirtyUseList = BasicPageList<&PageNode::use_prev, &PageNode::use_next>;

class PageCache {
 public:
  PageCache();
  ~PageCache() { drop_all(); }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The cached page of `number`; nullptr when none is (a kept page is not).
  PageNode* find(int32_t number) const {
    PageNode* const* page = pages_.find(number);
    return page && !(*page)->kept ? *page : nullptr;
  }
  // The cached page of `number`, or the kept one filed in the cache again
  // as a page just loaded; nullptr when neither is.
  PageNode* find_or_revive(int32_t number);
  // The same for a page whose records are at hand: a page kept as its
  // image only stays kept.
  PageNode* find_or_revive_decoded(int32_t number);
  // Creates an empty node for `number`, stamped with the clock, at the
  // most-recently-used end of the clean list; a page kept under `number`
  // is forgotten. REQUIRES: not cached.
  PageNode* add(FileObject* file, int32_t number);
  // Files the page under a new number, forgetting a page kept under it.
  // REQUIRES: `number` not cached.
  void rehash(PageNode* page, int32_t number);
  // Files several pages under new numbers at once; a page may take the
  // number another of them leaves. REQUIRES: no other page cached under
  // the new numbers.
  void renumber(const std::vector<std::pair<PageNode*, int32_t>>& numbers);
  // Records an access: a clean page moves to the most-recently-used end; a
  // dirty leaf holding its records is stamped (early images).
  void touch(PageNode* page);
  // Moves a clean page to the tail of the dirty list. Returns false when it
  // already was dirty.
  bool mark_dirty(PageNode* page);
  // Frees one page (detaching its handles).
  void remove(PageNode* page);
  // Empties the cache. `keep_decoded` (the disk holds every clean page as
  // it is): clean pages are kept beside the cache like evicted ones, and
  // the pages kept there stay; otherwise every page is freed.
  void drop_all(bool keep_decoded = false);
  // Evicts clean pages: never below 19 clean pages, always while 100 or more
  // are clean, and in between only pages idle for at least four times their
  // average share of the clock.
  void trim();

  // Evicted pages, and pages a commit has just written, are kept decoded
  // (a page the commit only moved: as its image) out of the cache: a clean
  // page holds what the disk holds under its number (every change and
  // every move dirties it), and until another station commits the disk
  // changes only by this station's commits, which file what they wrote here
  // in place of what was kept. So loading a page again may take it back
  // instead of reading and decoding it. A dropped cache forgets them all
  // (another station's commit, a discard, a failed commit; not this
  // station's own commit). At most 256 leaves are kept, and 1024 index
  // pages beside them: every descent passes through those, a commit that
  // moves pages looks for each one's parent through them, and they are few
  // (one for every hundred or so leaves), so a flood of leaves read or
  // written once does not push them out. Kept pages stay filed by their
  // number beside the cached ones, so that evicting a page and taking it
  // back (find_or_revive) only move it between lists.
  //
  // A dirty page a commit has just written home: its records are now what
  // the disk holds under its number, so it is kept like an evicted page.
  // A page a commit only moved, held as its image and never decoded, is
  // kept as that image (load_page decodes it when it is taken back).
  void retire_written(PageNode* page);
  // Frees the records of a dirty page whose image is final, detaching its
  // handles: the image stands for them until it is written home, and after
  // (load_page decodes it when the records are wanted again).
  void keep_image_only(PageNode* page);
  // Early images. A transaction keeps every page it changes until its
  // commit, each as decoded records, several times the size of its image.
  // Once more than `keep_decoded` dirty leaves hold their records, those
  // left alone for a while (since the last use, `idle_factor` times as many
  // uses of dirty leaves as there are such leaves) are turned into their
  // images ahead of the commit, and their records freed. Nothing changes a
  // page without decoding it again first, so the image is the one the
  // commit would build; and decoded again, the page is the very page it
  // was, in the same shape (where its next record goes and where it splits
  // depend on that). The commit places it like any other page.
  struct EarlyImagePolicy {
    size_t keep_decoded = 3000;
    uint32_t idle_factor = 4;
  };
  void set_early_image_policy(EarlyImagePolicy policy) { early_policy_ = policy; }
  // The policy caches made from now on start with (the fuzzing of damaged
  // files has every transaction build early images). Not thread-safe: set
  // it before any file is opened.
  static void set_default_early_image_policy(EarlyImagePolicy policy);
  // The dirty leaf whose image is due; nullptr when none is.
  PageNode* idle_dirty_leaf();
  // Frees the records of `page`, whose image has just been built early,
  // keeping what decoding the image cannot give back.
  void keep_early_image(PageNode* page);
  // A page decoded from its early image: back in its own shape.
  static void restore_early_page(PageNode* page);

  // Leaves, and index pages, kept out of the cache at most.
  static constexpr size_t kRetiredLimit = 256;
  static constexpr size_t kRetiredIndexLimit = 1024;
  size_t retired_pages() const { return retired_leaves_.size() + retired_index_pages_.size(); }

  const PageList& dirty() const { return dirty_; }
  const PageList& clean() const { return clean_; }
  uint64_t clock() const { return clock_; }
  // Moves on whenever which leaf follows which may have changed: an index
  // page changed, a page created or freed, pages renumbered, the cache
  // dropped (another station's commit, a discard). Loading, evicting and
  // taking back pages leave it.
  uint64_t layout_stamp() const { return layout_stamp_; }
  void note_layout_change() { ++layout_stamp_; }
  // Cached pages (kept ones apart).
  size_t size() const { return pages_.size() - retired_pages(); }

 private:
  void evict(PageNode* page);
  void retire(PageNode* page);
  // A kept page filed in the cache again as a page just loaded; a cached
  // one as it is.
  PageNode* taken_back(PageNode* page);
  void forget(PageNode* kept);
  void forget_retired();
  // Files `page` under `number`, forgetting a page kept there.
  void file_under(int32_t number, PageNode* page);
  void note_dirty_use(PageNode* page);
  void forget_dirty_use(PageNode* page) {
    if (dirty_use_.holds(page)) dirty_use_.remove(page);
  }

  FlatIntMap<PageNode*> pages_;  // cached and kept
  PageList clean_;
  PageList dirty_;
  // The kept pages' list for `page`, least recently kept first.
  PageList& retired_list(const PageNode* page) {
    return page->is_leaf() ? retired_leaves_ : retired_index_pages_;
  }

  PageList retired_leaves_;
  PageList retired_index_pages_;
  uint64_t clock_ = 0;
  uint64_t layout_stamp_ = 1;

  DirtyUseList dirty_use_;
  uint64_t dirty_clock_ = 0;  // uses of dirty leaves; apart from the clock
  EarlyImagePolicy early_policy_;
};

}  // namespace tps
