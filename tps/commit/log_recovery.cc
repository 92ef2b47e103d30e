#include "tps/commit/log_recovery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tps/commit/commit.h"
#include "tps/errors/errors.h"
#include "tps/errors/fault.h"
#include "tps/lock/station_locks.h"
#include "tps/page/file_object.h"
#include "tps/tree/page_tree.h"

namespace tps {

namespace {

constexpr uint8_t kTransactionLinkKey = 0xFF;

// One entry of the log, as the walk found it.
struct LogEntry {
  uint32_t at;  // where it lies in the log
  uint32_t home;
  uint32_t length;  // its stored size rounded up to whole units
};

// Records every log entry's home in the log map, and the entries in log
// order in `entries`. False when the log cannot be walked to its end (cut
// short, or entries that do not fit together).
bool walk_log(FileObject& file, uint32_t start, uint32_t end, std::vector<LogEntry>& entries) {
  file.log_map().clear();
  entries.clear();
  if (end < start) return false;
  uint8_t entry[kPageUnit];
  for (uint64_t at = start; at != end;) {
    if (end - at < kPageUnit) return false;  // not even one whole entry left
    if (file.read_bytes(at, entry, kPageUnit) != int64_t(kPageUnit)) return false;
    uint32_t home = load_u32le(entry);
    uint32_t length = round_up_to_unit(load_u16le(entry + 4));
    bool header_entry = home == 0 && length == FileHeader::kSize;
    bool page_entry = home >= kPageSpaceStart && (home - kPageSpaceStart) % kPageUnit == 0 &&
                      length >= kPageUnit && length <= kLargestImage;
    if (!header_entry && !page_entry) return false;
    if (at + length > end) return false;
    file.log_map()[home] = uint32_t(at);
    entries.push_back({uint32_t(at), home, length});
    at += length;
  }
  return file.log_map().count(0) == 1;
}

bool read_logged_header(FileObject& file) {
  FileHeader logged;
  int64_t got = file.read_bytes(file.mapped_offset(0), logged.bytes(), FileHeader::kSize);
  if (got != int64_t(FileHeader::kSize) || !logged.valid()) return false;
  file.header() = logged;
  return true;
}

// A commit logs only pages that lie inside the page space of the state it
// logs, which ends below the lock bytes. An entry homed anywhere else was
// damaged: replaying it would write outside the file's pages, up to 4 GiB
// and among the lock bytes.
bool entries_inside_page_space(const std::vector<LogEntry>& entries, const FileHeader& logged) {
  const uint64_t end = std::min<uint64_t>(logged.end_of_page_space(), kLockBase);
  for (const LogEntry& logged_entry : entries) {
    if (logged_entry.home != 0 && uint64_t(logged_entry.home) + logged_entry.length > end)
      return false;
  }
  return true;
}

// A logged state that carries a transaction link record belongs to a commit
// spanning several files; the transaction layer decides whether it reached
// its commit point.
FileObject::LoggedTransaction logged_transaction(FileObject& file) {
  using State = FileObject::LoggedTransaction;
  try {
    PageTree tree(file);
    if (!tree.find_exact(&kTransactionLinkKey, 1)) return State::committed;
  } catch (const EngineFault& fault) {
    if (is_read_failure(fault)) throw;
    return State::pending;  // a damaged logged state is never applied
  }
  const auto& check = FileObject::transaction_check();
  return check ? check(file) : State::pending;
}

// Writes every entry home as the walk found it. Its home and length are the
// ones the walk checked: what the entry's own fields say when read again is
// not looked at, so a log rewritten in between (by a program that ignores
// the locks) cannot make an entry longer than the buffer. The new header
// goes home still naming the log, as a commit's second phase writes it: no
// flush orders it after the pages, and should it reach the disk before
// them, the next station replays the log again. The log reset settles it.
void replay(FileObject& file, const std::vector<LogEntry>& entries, uint32_t start, uint32_t end) {
  std::vector<uint8_t> entry(kLargestImage);
  for (const LogEntry& logged : entries) {
    file.checked_read(logged.at, entry.data(), logged.length);
    if (logged.home == 0) {
      FileHeader header;
      std::memcpy(header.bytes(), entry.data(), FileHeader::kSize);
      header.set_log(start, end);
      std::memcpy(entry.data(), header.bytes(), FileHeader::kSize);
    }
    file.write_bytes(logged.home, entry.data(), logged.length);
  }
}

// Runs `work` holding the update byte when the sharing class asks for it.
template <typename Work>
int with_update_byte(FileObject& file, Work work) {
  bool take = file.sharing() == SharingClass::deny_write;
  if (take && file.locks().lock_update_byte(true) != 0) return error::kAccessDenied;
  int result = work();
  if (take) file.locks().unlock_update_byte();
  return result;
}

int reread_header(FileObject& file) {
  file.checked_read(0, file.header().bytes(), FileHeader::kSize);
  return file.header().valid() ? 0 : 1;
}

}  // namespace

int recover_log(FileObject& file) {
  const uint32_t start = file.header().log_start();
  const uint32_t end = file.header().log_end();
  std::vector<LogEntry> entries;
  bool complete = false;
  try {
    complete = walk_log(file, start, end, entries) && read_logged_header(file) &&
               entries_inside_page_space(entries, file.header());
  } catch (const EngineFault& fault) {
    // A log that cannot be read now may be whole all the same: it stays for
    // the next station, or this one's next try.
    if (is_read_failure(fault)) throw;
    complete = false;
  }
  using State = FileObject::LoggedTransaction;
  const State state = complete ? logged_transaction(file) : State::pending;
  // The log may hold a commit that other files of its transaction replay:
  // it stays until a station can tell. A reader goes on with the old state
  // meanwhile, as it writes nothing; an updater would have to reset the
  // log, and is refused.
  if (state == State::undecided && !file.reader_mode()) return error::kAccessDenied;
  const bool keep_old_state = state != State::committed;

  if (keep_old_state) {
    file.drop_cache();
    if (int error = reread_header(file)) return error;
    if (file.reader_mode()) return 0;
    file.clear_write_error();
    int error = with_update_byte(file, [&] { return reset_log(file); });
    if (error) return error;
    return reread_header(file);
  }
  if (file.reader_mode()) return 0;  // read through the log, write nothing

  file.drop_cache();
  file.clear_write_error();
  int error = with_update_byte(file, [&] {
    replay(file, entries, start, end);
    return reset_log(file);
  });
  if (error) return error;
  return reread_header(file);
}

}  // namespace tps
