// Opens arbitrary bytes as a TPS file for writing, the way an updating
// station does through the file registry: its first update settles any
// pending log (replayed when complete, else discarded), then the structure
// check and a scan through the leaves run, one record is added and
// committed, and a fresh reader looks at the result. Malformed input must
// end in an error number or an engine fault, never a crash, a hang or an
// out-of-bounds access; and no write may reach the lock bytes, nor may the
// settling of a log write outside both the file as it was and the page space
// of the state it leaves. A file found sound after the log is settled must
// stay sound through the commit, with the added record in it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/memory_file_system.h"
#include "tps/commit/commit.h"
#include "tps/errors/fault.h"
#include "tps/lock/station_locks.h"
#include "tps/maint/structure_check.h"
#include "tps/page/file_object.h"
#include "tps/page/file_registry.h"
#include "tps/tree/page_tree.h"

namespace {

constexpr const char* kPath = "/f.tps";

// Remembers how far the writes of the current stage reached, and stops at
// any write into the lock bytes.
struct Writes {
  uint64_t highest_end = 0;  // of writes other than the header's
  void note(uint64_t offset, size_t length) {
    if (offset + length > tps::kLockBase) {
      std::fprintf(stderr, "write of %zu bytes at %llu reaches the lock bytes\n", length,
                   static_cast<unsigned long long>(offset));
      std::abort();
    }
    if (offset >= tps::FileHeader::kSize) highest_end = std::max(highest_end, offset + length);
  }
};

class WatchedFile final : public os::File {
 public:
  WatchedFile(std::unique_ptr<os::File> inner, Writes& writes)
      : inner_(std::move(inner)), writes_(writes) {}
  int64_t read_at(uint64_t offset, void* buffer, size_t length) override {
    return inner_->read_at(offset, buffer, length);
  }
  int64_t write_at(uint64_t offset, const void* buffer, size_t length) override {
    writes_.note(offset, length);
    return inner_->write_at(offset, buffer, length);
  }
  int flush() override { return inner_->flush(); }
  int64_t size() override { return inner_->size(); }
  int truncate(uint64_t length) override { return inner_->truncate(length); }
  int try_lock(uint64_t offset, uint64_t length) override {
    return inner_->try_lock(offset, length);
  }
  int unlock(uint64_t offset, uint64_t length) override { return inner_->unlock(offset, length); }
  bool writable() const override { return inner_->writable(); }

 private:
  std::unique_ptr<os::File> inner_;
  Writes& writes_;
};

class WatchedFileSystem final : public os::FileSystem {
 public:
  explicit WatchedFileSystem(os::FileSystem& inner) : inner_(inner) {}
  int open(const std::string& path, const os::OpenMode& mode,
           std::unique_ptr<os::File>* out) override {
    std::unique_ptr<os::File> file;
    int error = inner_.open(path, mode, &file);
    if (error == 0) *out = std::make_unique<WatchedFile>(std::move(file), writes);
    return error;
  }
  int remove(const std::string& path) override { return inner_.remove(path); }
  int rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool is_directory(const std::string& path) override { return inner_.is_directory(path); }
  std::vector<std::string> list_directory(const std::string& path) override {
    return inner_.list_directory(path);
  }
  Writes writes;

 private:
  os::FileSystem& inner_;
};

void scan(tps::FileObject& file) {
  tps::PageTree tree(file);
  std::vector<uint8_t> key;
  tps::RecordRef at;
  for (int steps = 0; steps < 100000; ++steps) {
    at = tree.find_first_after(key.data(), key.size(), at ? &at : nullptr);
    if (!at) return;
    key.assign(at.record->bytes(), at.record->bytes() + at.record->key_length);
  }
}

// The record the commit adds: a key no stored record is likely to have.
const std::vector<uint8_t>& added_record() {
  static const std::vector<uint8_t> record = [] {
    std::vector<uint8_t> bytes = {0x7E, 'f', 'u', 'z', 'z', 0x00, 0x01};
    bytes.resize(bytes.size() + 300, 'r');
    return bytes;
  }();
  return record;
}
constexpr uint16_t kAddedKeyLength = 7;

// A fresh station in reader mode: whether the file is sound and holds the
// added record.
bool sound_with_added_record(os::FileSystem& fs, std::string* problems) {
  tps::FileObject reader(fs, kPath);
  tps::OpenOptions options;
  options.write = false;
  try {
    if (reader.open(options) != 0) {
      *problems = "refused";
      return false;
    }
    const tps::StructureReport report = tps::check_structure(reader);
    for (const auto& p : report.problems)
      *problems += std::to_string(p.page) + ": " + p.text + "\n";
    const bool found =
        bool(tps::PageTree(reader).find_exact(added_record().data(), kAddedKeyLength));
    if (!found) *problems += "added record missing\n";
    reader.end_operation();
    return report.consistent() && found;
  } catch (const tps::EngineFault& fault) {
    *problems = "fault " + std::to_string(fault.code());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::MemoryFileSystem memory;
  // A damaged offset fails as a full disk would, instead of growing memory.
  memory.set_max_file_size(uint64_t{64} << 20);
  memory.set_contents(kPath, std::vector<uint8_t>(data, data + size));
  WatchedFileSystem fs(memory);
  tps::FileRegistry registry(fs);

  tps::OpenOptions options;
  options.write = true;
  tps::FileObject* file = nullptr;
  try {
    if (registry.acquire(kPath, options, &file) != 0) return 0;
  } catch (const tps::EngineFault&) {
    return 0;
  }
  bool sound_before = false;
  bool committed = false;
  try {
    file->end_operation();  // the open is one operation
    // The first update settles the log.
    fs.writes = Writes{};
    file->switch_to_update_mode();
    if (file->refresh_header() == 0) {
      const uint64_t settled_end = file->header().end_of_page_space();
      if (fs.writes.highest_end > std::max<uint64_t>(settled_end, size)) {
        std::fprintf(stderr,
                     "settling the log wrote up to %llu: file %zu bytes, page space to %llu\n",
                     static_cast<unsigned long long>(fs.writes.highest_end), size,
                     static_cast<unsigned long long>(settled_end));
        std::abort();
      }
      const tps::StructureReport report = tps::check_structure(*file);
      sound_before = report.consistent();
      scan(*file);
      tps::PageTree tree(*file);
      const bool added = !tree.insert_unless_present(
          added_record().data(), uint16_t(added_record().size()), kAddedKeyLength);
      committed = file->end_operation() == 0 && added;
    } else {
      file->end_operation();
    }
  } catch (const tps::EngineFault&) {
    tps::discard(*file);
    file->end_operation();
  }
  registry.release(file);

  std::string problems;
  if (sound_before && committed && !sound_with_added_record(fs, &problems)) {
    std::fprintf(stderr, "a sound file was left unsound by a commit:\n%s", problems.c_str());
    std::abort();
  }
  return 0;
}
