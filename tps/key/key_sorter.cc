/*
 * Sorts fixed-length entries by spilling sorted runs and merging them. add() copies each entry
 * into arena_ and records a Held index of its eight-byte prefix and slot; once held bytes pass
 * kSortHeapLimit, spill() sorts the index and appends the entries to a new SortRun, which opens
 * its temporary file only when its buffer overflows. finish() either sorts the held entries in
 * place (no runs) or spills the rest and puts one primed RunReader per run into a heap. next()
 * then hands out held_ in order, or pops the smallest reader's entry and advances that reader.
 */
#include "tps/key/key_sorter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tps {

// One sorted run: in its writer buffer while it fits, in a temporary file
// once it outgrows it.
class SortRun {
 public:
  SortRun(os::FileSystem& file_system, std::string path) : file_system_(file_system), path_(std::move(path)) {
    buffer_.reserve(kRunWriterBuffer);
  }
  ~SortRun() {
    if (file_) {
      file_.reset();
      file_system_.remove(path_);
    }
  }

  int append(const uint8_t* bytes, size_t length) {
    while (length > 0) {
      // A full buffer is flushed only when more bytes arrive, so a run of exactly 16,384 bytes
      // never gets a file: close() leaves it in memory.
      if (buffer_.size() == kRunWriterBuffer) {
        if (int error = flush_buffer()) return error;
      }
      size_t take = std::min(length, kRunWriterBuffer - buffer_.size());
      buffer_.insert(buffer_.end(), bytes, bytes + take);
      bytes += take;
      length -= take;
    }
    return 0;
  }

  // Ends writing: whatever is buffered goes to the file when there is one.
  int close() { return file_ && !buffer_.empty() ? flush_buffer() : 0; }

  bool in_memory() const { return !file_; }
  const std::vector<uint8_t>& buffer() const { return buffer_; }
  os::File* file() const { return file_.get(); }
  uint64_t file_length() const { return file_length_; }

 private:
  // The first flush creates the file with create_always; file_length_ is both the write offset and
  // the length a reader later stops at.
  int flush_buffer() {
    if (!file_) {
      os::OpenMode mode{os::Access::read_write, os::Share::deny_all, os::Disposition::create_always};
      if (int error = file_system_.open(path_, mode, &file_)) {
        file_.reset();
        return error;
      }
    }
    int64_t written = file_->write_at(file_length_, buffer_.data(), buffer_.size());
    // A negative write result carries the errno negated; a short write is reported as ENOSPC.
    if (written < 0) return static_cast<int>(-written);
    if (static_cast<size_t>(written) != buffer_.size()) return ENOSPC;
    file_length_ += buffer_.size();
    buffer_.clear();
    return 0;
  }

  os::FileSystem& file_system_;
  std::string path_;
  std::unique_ptr<os::File> file_;
  uint64_t file_length_ = 0;
  std::vector<uint8_t> buffer_;
};

// Reads one run entry by entry, a file through a small buffer.
class RunReader {
 public:
  RunReader(const SortRun& run, size_t entry_length) : run_(run), entry_(entry_length) {}

  // Moves to the next entry. Returns false at the end or on an error
  // (error() tells which).
  bool advance() {
    if (run_.in_memory()) {
      const std::vector<uint8_t>& bytes = run_.buffer();
      // position_ indexes the run's buffer here; fewer than one entry's bytes left ends the run.
      if (position_ + entry_.size() > bytes.size()) return false;
      std::memcpy(entry_.data(), bytes.data() + position_, entry_.size());
      position_ += entry_.size();
      return true;
    }
    // An entry can straddle two reads: with 12-byte entries, 500 = 41 × 12 + 8, so the 42nd entry
    // takes 8 bytes from one buffer and 4 from the next.
    size_t filled = 0;
    while (filled < entry_.size()) {
      if (buffered_ == used_ && !refill()) return false;
      size_t take = std::min(entry_.size() - filled, buffered_ - used_);
      std::memcpy(entry_.data() + filled, buffer_ + used_, take);
      used_ += take;
      filled += take;
    }
    return true;
  }

  const uint8_t* entry() const { return entry_.data(); }
  int error() const { return error_; }

 private:
  bool refill() {
    // In file mode position_ counts bytes already pulled into buffer_, not bytes consumed. Nothing
    // left means a clean end with error_ still 0.
    uint64_t remaining = run_.file_length() - position_;
    if (remaining == 0) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kRunReaderBuffer));
    int64_t got = run_.file()->read_at(position_, buffer_, want);
    // A short read is treated as EIO, since the run's length is known exactly.
    if (got < 0 || static_cast<size_t>(got) != want) {
      error_ = got < 0 ? static_cast<int>(-got) : EIO;
      return false;
    }
    position_ += want;
    buffered_ = want;
    used_ = 0;
    return true;
  }

  const SortRun& run_;
  std::vector<uint8_t> entry_;
  uint64_t position_ = 0;  // next byte of the run to read
  uint8_t buffer_[kRunReaderBuffer];
  size_t buffered_ = 0;
  size_t used_ = 0;
  int error_ = 0;
};

namespace {

// The first eight bytes of an entry (zeros past a shorter one) as a
// big-endian number: ordered as the bytes are.
uint64_t prefix_of(const uint8_t* entry, size_t length) {
  uint64_t prefix = 0;
  // Example: a 3-byte entry 01 02 03 gives 0x0102030000000000. All entries have the same length,
  // so the padding never reorders them.
  for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < length ? entry[i] : 0);
  return prefix;
}

std::string run_path(const std::string& directory) {
  static std::atomic<unsigned> counter{0};
  // The process id separates concurrent processes; the counter separates sorters within one
  // process.
  return directory + "/qvsort-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".run";
}

// Min-heap order of readers on their current entries.
struct ReaderAfter {
  size_t length;
  bool operator()(const std::unique_ptr<RunReader>& a, const std::unique_ptr<RunReader>& b) const {
    // Answers "a after b", so the standard max-heap functions keep the smallest entry at the
    // front.
    return std::memcmp(a->entry(), b->entry(), length) > 0;
  }
};

}  // namespace

KeySorter::KeySorter(size_t entry_length, os::FileSystem& file_system, std::string temp_directory)
    : entry_length_(entry_length), file_system_(file_system), temp_directory_(std::move(temp_directory)),
      current_(entry_length) {}

KeySorter::~KeySorter() {
  // Readers hold references to runs, so they go first; destroying each run removes its file.
  readers_.clear();
  runs_.clear();
}

size_t KeySorter::file_run_count() const {
  return static_cast<size_t>(std::count_if(runs_.begin(), runs_.end(), [](const auto& run) { return !run->in_memory(); }));
}

void KeySorter::sort_held() {
  // Equal prefixes mean equal first eight bytes, so only the bytes after them still need
  // comparing; entries of eight bytes or fewer are fully ordered by the prefix.
  const size_t tail = entry_length_ > 8 ? entry_length_ - 8 : 0;
  std::sort(held_.begin(), held_.end(), [this, tail](const Held& a, const Held& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return tail > 0 && std::memcmp(entry_at(a.slot) + 8, entry_at(b.slot) + 8, tail) < 0;
  });
}

int KeySorter::add(const uint8_t* entry) {
  const uint32_t slot = static_cast<uint32_t>(held_.size());
  arena_.insert(arena_.end(), entry, entry + entry_length_);
  held_.push_back({prefix_of(entry, entry_length_), slot});
  // Example: 20-byte entries spill on the 50,000th add, when 1,000,000 > 999,999.
  return held_.size() * entry_length_ > kSortHeapLimit ? spill() : 0;
}

int KeySorter::spill() {
  runs_.push_back(std::make_unique<SortRun>(file_system_, run_path(temp_directory_)));
  SortRun& run = *runs_.back();
  sort_held();
  for (const Held& held : held_) {
    if (int error = run.append(entry_at(held.slot), entry_length_)) return error;
  }
  held_.clear();
  arena_.clear();
  return run.close();
}

int KeySorter::finish() {
  if (runs_.empty()) {
    sort_held();
    return 0;
  }
  // The leftover entries become the last run, which may stay in memory.
  if (!held_.empty()) {
    if (int error = spill()) return error;
  }
  for (const std::unique_ptr<SortRun>& run : runs_) {
    auto reader = std::make_unique<RunReader>(*run, entry_length_);
    // A run that yields no entry without an error adds no reader.
    if (reader->advance()) {
      readers_.push_back(std::move(reader));
    } else if (reader->error()) {
      return reader->error();
    }
  }
  std::make_heap(readers_.begin(), readers_.end(), ReaderAfter{entry_length_});
  return 0;
}

const uint8_t* KeySorter::next(int* error) {
  *error = 0;
  if (runs_.empty()) {
    if (next_held_ == held_.size()) return nullptr;
    return entry_at(held_[next_held_++].slot);
  }
  if (readers_.empty()) return nullptr;
  ReaderAfter after{entry_length_};
  std::pop_heap(readers_.begin(), readers_.end(), after);
  RunReader& smallest = *readers_.back();
  // The entry is copied out because advance() overwrites the reader's buffer.
  std::memcpy(current_.data(), smallest.entry(), entry_length_);
  if (smallest.advance()) {
    std::push_heap(readers_.begin(), readers_.end(), after);
  } else {
    if (smallest.error()) {
      *error = smallest.error();
      return nullptr;
    }
    readers_.pop_back();
  }
  return current_.data();
}

std::string default_sort_directory() {
  const char* directory = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return directory && *directory ? directory : "/tmp";
}

}  // namespace tps
