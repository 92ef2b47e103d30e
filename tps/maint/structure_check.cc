/*
 * Checks a TPS file's page tree without letting one bad page stop the check. A Checker copies the
 * header, checks the regions, then walks down from the root, decoding each page into a DecodedPage
 * and checking it before it reads that page's children. Each problem goes into the report with its
 * page number instead of being thrown. State kept across the walk (pages reached, the last leaf
 * key, the count of empty records) makes the checks that span pages possible: pages reached twice,
 * key order across leaves, and region pages the walk never reached.
 */
#include "tps/maint/structure_check.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tps/base/bytes.h"
#include "tps/commit/page_image.h"
#include "tps/errors/fault.h"
#include "tps/page/file_object.h"
#include "tps/tree/compression.h"
#include "tps/tree/framing.h"

namespace tps {

namespace {

// Owns its decoded records and destroys them. `children` is filled only on index pages (level >
// 0), with one child page number per record.
struct DecodedPage {
  uint8_t level = 0;
  std::vector<RecordNode*> records;
  std::vector<int32_t> children;
  ~DecodedPage() {
    for (RecordNode* r : records) RecordNode::destroy(r);
  }
};

// Hex of at most the first 24 key bytes, two digits per byte, with "..." when the key is longer;
// e.g. bytes 0x1F 0xA0 give "1fa0".
std::string key_text(const uint8_t* key, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length && i < 24; ++i) {
    text += digits[key[i] >> 4];
    text += digits[key[i] & 15];
  }
  if (length > 24) text += "...";
  return text.empty() ? "(empty)" : text;
}

// A header whose root or regions place pages. The header of a file never
// committed has neither, even when a first commit stopped after writing
// pages behind it: those pages are not the file's yet.
bool header_claims_pages(const FileHeader& header) {
  if (header.root() != 0) return true;
  for (int k = 0; k < kSizeClasses; ++k)
    if (!header.region_empty(k)) return true;
  return false;
}

class Checker {
 public:
  Checker(FileObject& file, RecordVisitor visitor, void* context)
      : file_(file), header_(file.header()), visitor_(visitor), context_(context) {}

  // The order matters: read_page sorts page numbers into regions using the header, and the scan
  // for unreached pages needs `reached_` filled by the walk, so it runs last. A header with change
  // counter 0 that also claims pages is reported, and its tree is still walked.
  StructureReport run() {
    check_regions();
    int32_t root = header_.root();
    if (header_.change_counter() == 0) {
      if (!header_claims_pages(header_)) return report_;  // never committed: no pages yet
      problem(-1, kUnwrittenHeaderProblem);
    }
    DecodedPage page;
    if (read_page(root, page)) {
      // A root at level 2 gives 3 levels: 2, 1 and the leaves at 0.
      report_.levels = uint32_t(page.level) + 1;
      walk(root, page, page.level, nullptr, 0);
    }
    check_every_region_page_reached();
    if (empty_records_ != 1) {
      problem(-1, "the tree holds " + std::to_string(empty_records_) +
                      " empty records instead of exactly one");
    }
    return report_;
  }

 private:
  void problem(int64_t page, std::string text) { report_.problems.push_back({page, std::move(text)}); }

  // Region k holds pages of k units, and its bounds are read as unsigned. For example, region 3
  // from 30 to 40 is reported because 10 % 3 = 1. A region that ends before it starts is skipped
  // without moving `previous_end`, so the next region is compared with the last sound one.
  void check_regions() {
    int32_t previous_end = header_.region_end(0);
    if (header_.region_start(0) != header_.region_end(0)) problem(-1, "region 0 is not empty");
    for (int k = 1; k < kSizeClasses; ++k) {
      int64_t start = uint32_t(header_.region_start(k));
      int64_t end = uint32_t(header_.region_end(k));
      if (end < start) {
        problem(-1, "region " + std::to_string(k) + " ends before it starts");
        continue;
      }
      if ((end - start) % k != 0) {
        problem(-1, "region " + std::to_string(k) + " is not a whole number of its pages");
      }
      if (start < previous_end) {
        problem(-1, "region " + std::to_string(k) + " overlaps the region below it");
      }
      previous_end = int32_t(end);
    }
  }

  // The page goes into `reached_` before it is read, so a second path to it is reported and not
  // walked again, which also keeps a cycle from looping. It counts in `pages` even when it then
  // fails to read.
  bool read_page(int32_t number, DecodedPage& out) {
    int k = header_.class_of(number);
    if (k == 0) {
      problem(number, "page lies in no region");
      return false;
    }
    if (!reached_.insert(number).second) {
      problem(number, "page is reached more than once");
      return false;
    }
    ++report_.pages;
    const size_t length = size_t(k) * kPageUnit;
    std::vector<uint8_t> image(length);
    try {
      // read_bytes answers with the byte count read; a shorter count means the file ended inside
      // the page.
      if (file_.read_bytes(file_.mapped_offset(page_offset(number)), image.data(), length) !=
          int64_t(length)) {
        problem(number, "page image is cut short by the end of the file");
        return false;
      }
      return decode(number, image, out);
    } catch (const EngineFault& f) {
      problem(number, "page cannot be read (fault " + std::to_string(f.code()) + ")");
      return false;
    }
  }

  // The page header holds, little-endian, its own offset at byte 0, the stored size at 4, the
  // uncompressed size at 6, the size estimate at 8, the record count at 10, and the level at byte
  // 12.
  bool decode(int32_t number, const std::vector<uint8_t>& image, DecodedPage& out) {
    const uint8_t* p = image.data();
    uint32_t stored = load_u16le(p + 4);
    uint32_t uncompressed = load_u16le(p + 6);
    uint32_t estimate = load_u16le(p + 8);
    uint32_t count = load_u16le(p + 10);
    out.level = p[12];
    if (load_u32le(p) != page_offset(number)) problem(number, "own offset does not match the page");
    // The stored size must round up to exactly this class's size, so a page whose contents would
    // fit a smaller class is refused.
    if (stored < kPageHeaderSize || round_up_to_unit(stored) != image.size()) {
      problem(number, "stored size " + std::to_string(stored) + " does not match the size class");
      return false;
    }
    for (size_t i = stored; i < image.size(); ++i) {
      if (p[i] != kImagePadding) {
        problem(number, "padding is not 0xB0 throughout");
        break;
      }
    }
    // Index pages keep one 4-byte child number per record straight after the header; e.g. level 1
    // with 5 records puts the body at kPageHeaderSize + 20.
    uint32_t body_start = kPageHeaderSize + (out.level > 0 ? 4 * count : 0);
    if (body_start > stored || body_start > uncompressed || (stored > uncompressed)) {
      problem(number, "page header sizes are inconsistent");
      return false;
    }
    if (estimate < uncompressed) problem(number, "size estimate is below the encoded size");
    // When stored < uncompressed, the stored bytes are compressed and expand to uncompressed -
    // body_start bytes; otherwise both sizes are equal and the body is read as stored.
    std::vector<uint8_t> body(p + body_start, p + (stored < uncompressed ? stored : uncompressed));
    if (stored < uncompressed) {
      std::vector<uint8_t> expanded(uncompressed - body_start);
      decompress_body(body.data(), body.size(), expanded.data(), expanded.size());
      body.swap(expanded);
    }
    // Framing that ends early or runs short means the record count or sizes disagree with the
    // header.
    size_t used = decode_records(body.data(), body.size(), count, out.records);
    if (used != body.size()) {
      problem(number, "records do not end at the uncompressed size");
      return false;
    }
    for (uint32_t i = 0; out.level > 0 && i < count; ++i) {
      out.children.push_back(int32_t(load_u32le(p + kPageHeaderSize + 4 * i)));
    }
    return true;
  }

  // `entry` is the parent's index entry for this page; it is null for the root. A page at the
  // wrong level is not looked into further.
  void walk(int32_t number, DecodedPage& page, uint8_t expected_level, const RecordNode* entry,
            int depth) {
    if (page.level != expected_level) {
      problem(number, "page is at level " + std::to_string(page.level) + ", expected " +
                          std::to_string(expected_level));
      return;
    }
    if (page.records.empty()) problem(number, "page holds no records");
    if (entry && !page.records.empty()) {
      const RecordNode* first = page.records.front();
      if (compare_keys(first->bytes(), first->key_length, entry->bytes(), entry->key_length) != 0) {
        problem(number, "index entry " + key_text(entry->bytes(), entry->key_length) +
                            " differs from the page's first key " +
                            key_text(first->bytes(), first->key_length));
      }
    }
    // Equal neighbouring keys count as out of order too: keys must rise strictly.
    for (size_t i = 1; i < page.records.size(); ++i) {
      const RecordNode* a = page.records[i - 1];
      const RecordNode* b = page.records[i];
      if (compare_keys(a->bytes(), a->key_length, b->bytes(), b->key_length) >= 0) {
        problem(number, "keys out of order at record " + std::to_string(i));
      }
    }
    if (page.level == 0) {
      visit_leaf(number, page);
      return;
    }
    // `children` has one number per record, because decode pushed `count` of each. A child that
    // fails to read is skipped while its siblings are still walked.
    for (size_t i = 0; i < page.records.size(); ++i) {
      const RecordNode* e = page.records[i];
      if (e->length != e->key_length) problem(number, "index entry carries data bytes");
      DecodedPage child;
      if (read_page(page.children[i], child)) walk(page.children[i], child, page.level - 1, e, depth + 1);
    }
  }

  // Leaves are reached in key order, so `previous_key_` carries the last key of the previous leaf
  // into this one. The empty record may only be the very first record seen, and the visitor is
  // never given it.
  void visit_leaf(int32_t number, DecodedPage& page) {
    for (const RecordNode* r : page.records) {
      if (r->length == 0 && r->key_length == 0) {
        ++empty_records_;
        if (!previous_key_.empty() || seen_any_) problem(number, "empty record is not the first record");
      } else {
        ++report_.leaf_records;
      }
      if (seen_any_ && compare_keys(previous_key_.data(), previous_key_.size(), r->bytes(),
                                    r->key_length) >= 0 && r->key_length > 0) {
        problem(number, "key " + key_text(r->bytes(), r->key_length) +
                            " is not above the previous page's last key");
      }
      previous_key_.assign(r->bytes(), r->bytes() + r->key_length);
      seen_any_ = true;
      if (visitor_ && r->key_length > 0) visitor_(context_, r->bytes(), r->length, r->key_length);
    }
  }

  // Page starts are stepped by k through each region; e.g. region 2 from 100 to 130 tests pages
  // 100, 102, … 128. At most 10 unreached pages per region are listed, then one line gives the
  // total. A region past the end of the file is reported and not scanned, and a negative file size
  // skips that test.
  void check_every_region_page_reached() {
    constexpr int kListedPerRegion = 10;
    const int64_t file_size = file_.file_size();
    for (int k = 1; k < kSizeClasses; ++k) {
      int64_t start = uint32_t(header_.region_start(k));
      int64_t end = uint32_t(header_.region_end(k));
      if (end <= start) continue;
      if (file_size >= 0 && int64_t(page_offset(int32_t(end))) > file_size) {
        problem(-1, "region " + std::to_string(k) + " extends past the end of the file");
        continue;
      }
      int64_t unreached = 0;
      for (int64_t n = start; n + k <= end; n += k) {
        if (reached_.count(int32_t(n))) continue;
        if (++unreached <= kListedPerRegion) {
          problem(n, "page of region " + std::to_string(k) + " is not reached from the root");
        }
      }
      if (unreached > kListedPerRegion) {
        problem(-1, std::to_string(unreached) + " pages of region " + std::to_string(k) +
                        " are not reached from the root");
      }
    }
  }

  FileObject& file_;
  // A copy, so the whole check runs against one header view.
  FileHeader header_;
  RecordVisitor visitor_;
  void* context_;
  StructureReport report_;
  std::set<int32_t> reached_;
  std::vector<uint8_t> previous_key_;
  bool seen_any_ = false;
  int empty_records_ = 0;
};

}  // namespace

bool unwritten_header_over_pages(const FileHeader& header) {
  return header.change_counter() == 0 && header_claims_pages(header);
}

// A new Checker for each call, so the walk state never carries over from an earlier check.
StructureReport check_structure(FileObject& file, RecordVisitor visitor, void* context) {
  return Checker(file, visitor, context).run();
}

}  // namespace tps
