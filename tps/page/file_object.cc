#include "tps/page/file_object.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tps/base/bytes.h"
#include "tps/commit/commit.h"
#include "tps/commit/log_recovery.h"
#include "tps/errors/errors.h"
#include "tps/errors/fault.h"
#include "tps/errors/fault_codes.h"
#include "tps/errors/os_error.h"
#include "tps/tree/compression.h"
#include "tps/tree/framing.h"

namespace tps {

namespace {

constexpr int kRejectedHeader = 1;
constexpr size_t kIoBlock = 64;

FileObject::TransactionCheck& transaction_check_slot() {
  static FileObject::TransactionCheck check;
  return check;
}

SharingClass sharing_class_of(os::Share share) {
  switch (share) {
    case os::Share::deny_none:
      return SharingClass::shared;
    case os::Share::deny_write:
      return SharingClass::deny_write;
    default:
      return SharingClass::exclusive;
  }
}

}  // namespace

void FileObject::set_transaction_check(TransactionCheck check) {
  transaction_check_slot() = std::move(check);
}

const FileObject::TransactionCheck& FileObject::transaction_check() {
  return transaction_check_slot();
}

FileObject::FileObject(os::FileSystem& fs, std::string name)
    : fs_(fs), name_(std::move(name)), header_(FileHeader::new_file()),
      locks_(initial_reader_slot()) {
  header_.invalidate();
}

FileObject::~FileObject() {
  cache_.drop_all();
  close_handle();
}

void FileObject::close_handle() {
  locks_.bind(nullptr);
  handle_.reset();
  view_held_ = false;
  writer_lock_held_ = false;
}

int FileObject::open_handle(const OpenOptions& options) {
  os::OpenMode mode;
  mode.access = options.write ? os::Access::read_write : os::Access::read;
  mode.share = options.share == os::Share::deny_read ? os::Share::deny_all : options.share;
  mode.disposition = options.replace  ? os::Disposition::create_always
                     : options.create ? os::Disposition::open_always
                                      : os::Disposition::open_existing;
  std::unique_ptr<os::File> handle;
  int os_error = fs_.open(name_, mode, &handle);
  if (os_error) return engine_error_from_os(os_error);
  handle_ = std::move(handle);
  locks_.bind(handle_.get());
  options_ = options;
  sharing_ = sharing_class_of(options.share);
  return 0;
}

int FileObject::reopen(const OpenOptions& options) {
  OpenOptions previous = options_;
  close_handle();
  int error = open_handle(options);
  if (error) open_handle(previous);
  header_.invalidate();
  drop_cache();
  return error;
}

int FileObject::open(const OpenOptions& options) {
  if (int error = open_handle(options)) return error;
  if (!options.password.empty()) cipher_.emplace(options.password);

  int refreshed;
  try {
    refreshed = refresh_header();
  } catch (const EngineFault&) {
    reject();
    throw;
  }
  if (refreshed == 0) {
    opened_ = true;
    return 0;
  }
  reject();
  return refreshed == kRejectedHeader ? error::kInvalidDataFile : error::kAccessDenied;
}

void FileObject::reject() {
  // Nothing of a rejected file may be used: start over empty.
  unlock_view();
  close_handle();
  drop_cache();
  header_ = FileHeader::new_file();
  header_.invalidate();
}

// --- Header view and modes ----------------------------------------------

int FileObject::read_disk_header(FileHeader& out, bool& empty_file) {
  int64_t got = read_bytes(0, out.bytes(), FileHeader::kSize);
  empty_file = got == 0;
  if (empty_file) return 0;
  if (got < int64_t(FileHeader::kSize) || !out.valid()) return kRejectedHeader;
  return 0;
}

int FileObject::refresh_header() {
  if (view_held_) return 0;
  if (sharing_ == SharingClass::shared) {
    int refused = reader_mode_ ? locks_.lock_reader_slot(true) : locks_.lock_update_byte(true);
    if (refused) return error::kAccessDenied;
  }
  view_held_ = true;
  // A station that read through a pending log, or left one pending because
  // it could only read, must settle it before it changes the file: it may
  // not write over a log that is still to be replayed or reset.
  const bool must_replay = !reader_mode_ && (!log_map_.empty() || header_.log_pending());
  if (sharing_ != SharingClass::shared && header_.valid() && !must_replay) return 0;

  FileHeader disk;
  bool empty_file = false;
  if (read_disk_header(disk, empty_file) != 0) {
    unlock_view();
    return kRejectedHeader;
  }
  if (empty_file) {
    header_.set_magic();
    return 0;
  }
  // Counters are compared as serial numbers, so that one that wrapped past
  // 2^32 still reads as the newer.
  const bool disk_is_newer = int32_t(disk.change_counter() - header_.change_counter()) > 0;
  if (header_.valid() && !must_replay && !disk_is_newer) {
    return 0;
  }

  const bool only_own_commit = header_.valid() && own_commit_counter_ != 0 &&
                               disk.change_counter() == own_commit_counter_ && !disk.log_pending();
  own_commit_counter_ = 0;
  drop_cache(only_own_commit);
  header_ = disk;
  if (!header_.log_pending()) return 0;
  int error;
  try {
    error = recover_log(*this);
  } catch (const EngineFault&) {
    forget_unsettled_view();
    throw;
  }
  if (error) forget_unsettled_view();
  return error;
}

// A recovery that stopped half way may have left the logged header as the
// copy, and pages read through the log or written home in part: none of it
// is what the disk holds, so the next refresh takes the header again and
// goes on from there.
void FileObject::forget_unsettled_view() {
  header_.invalidate();
  drop_cache();
  unlock_view();
}

void FileObject::unlock_view() {
  if (!view_held_) return;
  if (sharing_ == SharingClass::shared) {
    if (reader_mode_) {
      locks_.unlock_reader_slot();
    } else {
      locks_.unlock_update_byte();
    }
  }
  view_held_ = false;
}

void FileObject::release_header_view() {
  if (!view_held_) return;
  commit(*this);
  unlock_view();
}

void FileObject::switch_to_update_mode() {
  if (!reader_mode_) return;
  release_header_view();
  reader_mode_ = false;
}

int FileObject::end_operation() {
  if (in_transaction_) {
    build_early_images(*this);
    return 0;
  }
  int error = view_held_ ? commit(*this) : 0;
  unlock_view();
  reader_mode_ = true;
  return error;
}

std::array<uint8_t, 4> FileObject::next_number() {
  check_or_fault(!reader_mode_, fault::kNumberInReaderMode);
  check_or_fault(refresh_header() == 0, fault::kRefreshBeforeNumber);
  uint8_t* counter = header_.number_counter_bytes();
  std::array<uint8_t, 4> before;
  std::memcpy(before.data(), counter, 4);
  for (int i = 3; i >= 0; --i) {
    if (++counter[i] != 0) break;
  }
  if (counter[0] >= 0xFE) {
    std::memcpy(counter, before.data(), 4);  // the exhausted counter is never stored
    raise_fault(fault::kNumberExhausted);
  }
  changed_ = true;
  std::array<uint8_t, 4> issued;
  std::memcpy(issued.data(), counter, 4);
  return issued;
}

// --- Pages ------------------------------------------------------------------

PageNode* FileObject::load_root() {
  check_or_fault(refresh_header() == 0, fault::kRefreshBeforeRoot);
  if (header_.change_counter() == 0) {
    // A never-committed file: start its tree with a temporary root.
    check_or_fault(!reader_mode_, fault::kInsertInReaderMode);
    header_.set_root(next_temporary_number());
    header_.set_change_counter(1);
    changed_ = true;
  }
  return load_page(header_.root());
}

namespace {

// The framed records of a page image, expanded when stored compressed.
struct ImageBody {
  const uint8_t* bytes;
  size_t length;
  uint32_t count;
  uint32_t estimate;
  uint8_t level;
};

// Checks an image's sizes against its size class (fault 1477) and against
// each other (fault 1602). Returns where the body starts.
uint32_t checked_body_start(const uint8_t* image, size_t image_length) {
  uint32_t stored = load_u16le(image + 4);
  uint32_t uncompressed = load_u16le(image + 6);
  check_or_fault(stored >= kPageHeaderSize && round_up_to_unit(stored) == image_length,
                 fault::kPageSizeMismatch);
  uint32_t children = image[12] > 0 ? 4 * uint32_t(load_u16le(image + 10)) : 0;
  uint32_t body_start = kPageHeaderSize + children;
  check_or_fault(body_start <= stored && body_start <= uncompressed, fault::kDecodedSizeMismatch);
  check_or_fault(stored < uncompressed || uncompressed <= image_length,
                 fault::kDecodedSizeMismatch);
  return body_start;
}

// The body of a checked image, a compressed one expanded into scratch kept
// between loads, so that a page load allocates nothing but its block of
// nodes.
ImageBody image_body(const uint8_t* image, size_t image_length) {
  const uint32_t body_start = checked_body_start(image, image_length);
  const uint32_t stored = load_u16le(image + 4);
  const uint32_t uncompressed = load_u16le(image + 6);
  ImageBody body{image + body_start, uncompressed - body_start, load_u16le(image + 10),
                 load_u16le(image + 8), image[12]};
  thread_local std::vector<uint8_t> expanded;
  if (stored < uncompressed) {
    expanded.resize(body.length);
    decompress_body(body.bytes, stored - body_start, expanded.data(), body.length);
    body.bytes = expanded.data();
  }
  return body;
}

// Frees the nodes decoded so far and raises `code`: the image is damaged.
[[noreturn]] void reject_decoded(const std::vector<RecordNode*>& nodes, int code) {
  for (RecordNode* n : nodes) RecordNode::destroy(n);
  raise_fault(code);
}

// Decodes the records of a page image into `page`.
void decode_page_image(const uint8_t* image, size_t image_length, PageNode& page) {
  const ImageBody body = image_body(image, image_length);
  thread_local std::vector<RecordNode*> nodes;
  nodes.clear();
  size_t used = decode_records(body.bytes, body.length, body.count, nodes);
  if (used != body.length) reject_decoded(nodes, fault::kDecodedSizeMismatch);
  for (uint32_t i = 0; body.level > 0 && i < body.count; ++i) {
    nodes[i]->child = int32_t(load_u32le(image + kPageHeaderSize + 4 * i));
    // Negative numbers are new pages', which no image holds: every image
    // is built once its children have their places. Loaded, the number
    // would stand for a new empty leaf, and the records under it vanish.
    if (nodes[i]->child < 0) reject_decoded(nodes, fault::kPageInNoRegion);
  }
  page.records.assign_sorted(nodes, /*whole_block=*/true);
  page.estimate = body.estimate;
  // The estimate bounds the image from above; one short of the image that
  // carries it is damage, and the records give a sound one.
  if (page.estimate < load_u16le(image + 6)) page.recompute_estimate();
  page.level = body.level;
  page.loaded = true;
}

}  // namespace

size_t FileObject::page_image_length(int32_t number) const {
  int size_class = header_.class_of(number);
  check_or_fault(size_class != 0, fault::kPageInNoRegion);
  return size_t(size_class) * kPageUnit;
}

void FileObject::read_page_image(int32_t number, uint8_t* image, size_t length) {
  checked_read(mapped_offset(page_offset(number)), image, length);
}

PageNode* FileObject::load_page(int32_t number) {
  // A damaged index entry or header may name it; the cache cannot file it.
  check_or_fault(number != FlatIntMap<PageNode*>::kNoKey, fault::kPageInNoRegion);
  cache_.trim();
  PageNode* page = cache_.find_or_revive(number);
  if (!page) page = cache_.add(this, number);
  if (!page->loaded) {
    try {
      if (page->image_built) {
        // Held as its image only: taken for a move (page_to_move), its
        // records freed by a large commit, or its image built early in a
        // transaction (then back in its own shape). They are wanted because
        // they may change: the commit builds a new image.
        decode_page_image(page->image.data(), page->image.size(), *page);
        if (page->early) PageCache::restore_early_page(page);
        page->image.clear();
        page->image_built = false;
        page->first_key.reset();
      } else if (number < 0) {
        page->level = 0;
        RecordNode* empty = RecordNode::create(nullptr, 0, 0);
        page->records.insert(empty);
        page->estimate = kPageHeaderSize;
        page->grow_estimate(*empty);
        page->loaded = true;
      } else {
        uint8_t image[kLargestImage];
        const size_t length = page_image_length(number);
        read_page_image(number, image, length);
        decode_page_image(image, length, *page);
      }
    } catch (...) {
      cache_.remove(page);
      throw;
    }
  }
  cache_.touch(page);
  return page;
}

PageNode* FileObject::page_to_move(int32_t number) {
  PageNode* page = cache_.find_or_revive(number);
  // A new page held as its image (built early, or freed by this commit)
  // moves as that image, like a page of the disk.
  const bool new_image_only = page && page->image_built && !page->loaded;
  if (number < 0 && !new_image_only) return load_page(number);
  if (page) {
    cache_.touch(page);
    return page;
  }
  page = cache_.add(this, number);
  try {
    page->image.resize(page_image_length(number));
    read_page_image(number, page->image.data(), page->image.size());
    checked_body_start(page->image.data(), page->image.size());  // sizes hold before a move
    page->level = page->image[12];
    page->image_built = true;
  } catch (...) {
    cache_.remove(page);
    throw;
  }
  return page;
}

std::vector<uint8_t> FileObject::first_key_of(const PageNode& page) {
  if (page.loaded) {
    const RecordNode* first = page.records.first();
    check_or_fault(first != nullptr, fault::kMovedPageEmpty);
    return {first->bytes(), first->bytes() + first->key_length};
  }
  if (page.first_key) return *page.first_key;
  const ImageBody body = image_body(page.image.data(), page.image.size());
  check_or_fault(body.count > 0, fault::kMovedPageEmpty);
  std::vector<RecordNode*> first;
  decode_records(body.bytes, body.length, 1, first);
  RecordPtr record(first.front());
  return {record->bytes(), record->bytes() + record->key_length};
}

PageNode* FileObject::create_page(uint8_t level) {
  PageNode* page = cache_.add(this, next_temporary_number());
  page->level = level;
  page->loaded = true;
  cache_.note_layout_change();
  mark_dirty(page);
  return page;
}

void FileObject::mark_dirty(PageNode* page) {
  // Every change to an index page may change which leaf follows which.
  if (!page->is_leaf()) cache_.note_layout_change();
  cache_.mark_dirty(page);
  changed_ = true;
}

void FileObject::drop_cache(bool keep_decoded) {
  cache_.drop_all(keep_decoded);
  log_map_.clear();
}

uint64_t FileObject::mapped_offset(uint64_t home) const {
  if (log_map_.empty()) return home;
  auto it = log_map_.find(uint32_t(home));
  return it == log_map_.end() ? home : it->second;
}

// --- Byte I/O ----------------------------------------------------------------

int64_t FileObject::read_bytes(uint64_t offset, uint8_t* buffer, size_t length) {
  check_or_fault(length % kIoBlock == 0, fault::kReadLengthNot64);
  check_or_fault(handle_ != nullptr, fault::kReadFailed);
  int64_t got = handle_->read_at(offset, buffer, length);
  check_or_fault(got >= 0, fault::kReadFailed);
  if (size_t(got) == length && cipher_) cipher_->decipher(buffer, length);
  return got;
}

void FileObject::checked_read(uint64_t offset, uint8_t* buffer, size_t length) {
  check_or_fault(read_bytes(offset, buffer, length) == int64_t(length), fault::kShortCheckedRead);
}

bool FileObject::ready_to_write(size_t length) {
  check_or_fault(length % kIoBlock == 0, fault::kWriteLengthNot64);
  if (write_error_) return false;
  if (!handle_) {
    write_error_ = error::kAccessDenied;
    return false;
  }
  return true;
}

void FileObject::write_bytes(uint64_t offset, uint8_t* buffer, size_t length) {
  if (!ready_to_write(length)) return;
  if (cipher_) cipher_->encipher(buffer, length);
  int64_t written = handle_->write_at(offset, buffer, length);
  if (cipher_) cipher_->decipher(buffer, length);
  note_write(written, length);
}

void FileObject::write_pieces(uint64_t offset, std::span<const std::span<const uint8_t>> pieces) {
  if (cipher_) {
    std::vector<uint8_t> bytes = os::joined(pieces);
    write_bytes(offset, bytes.data(), bytes.size());
    return;
  }
  size_t length = 0;
  for (std::span<const uint8_t> piece : pieces) length += piece.size();
  if (ready_to_write(length)) note_write(handle_->write_pieces(offset, pieces), length);
}

void FileObject::note_write(int64_t written, size_t length) {
  if (written < 0) {
    write_error_ = engine_error_from_os(int(-written));
  } else if (size_t(written) < length) {
    write_error_ = error::kAccessDenied;
  }
}

int FileObject::flush() {
  if (!handle_) return write_error_;
  int error = handle_->flush();
  // A failed flush is a lost write: the kernel may have dropped the pages.
  if (error && !write_error_) write_error_ = engine_error_from_os(error);
  return error ? write_error_ : 0;
}

int64_t FileObject::file_size() { return handle_ ? handle_->size() : -1; }

void FileObject::truncate() {
  check_or_fault(refresh_header() == 0, fault::kRefreshBeforeTruncate);
  // Never cut a file that was never committed, or a pending log that this
  // station is reading through: the log is another station's committed work.
  // Nor one whose header's regions are damaged: where its page space ends
  // is not known.
  if (!handle_ || !options_.write || header_.change_counter() == 0 || header_.log_pending() ||
      !log_map_.empty() || !header_.regions_placeable()) {
    return;
  }
  handle_->truncate(header_.end_of_page_space());
}

}  // namespace tps
