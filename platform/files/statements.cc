// The file statements: one entry-point call each, its error kept as the
// thread's current error.
#include <vector>

#include "platform/files/current_error.h"
#include "platform/files/file_table.h"

namespace platform {

namespace {

// After every engine call, this copies the posted error into the thread's current file error, or
// clears that error on success. ErrorCode() therefore reflects only the most recent call.
void keep_error(const tps::DeclaredTable& table) {
  const tps::ErrorDetail& posted = tps::posted_error();
  if (posted.ok()) {
    clear_current_file_error();
    return;
  }
  FileErrorState state;
  state.code = posted.number;
  state.text = std::string(posted.number_message());
  state.file_error = posted.message;
  state.file_error_code = posted.code;
  // Taken from the table's declaration, so the error names the file whose statement failed.
  state.file = table.declaration.file_name;
  set_current_file_error(std::move(state));
}

}  // namespace

// Every statement passes through here. The current error is replaced after each call, whether it
// succeeded or not, so anyone who needs an earlier error must save it first.
uint32_t FileTable::call(int operation, tps::DriverArguments& args) {
  tps::DeclaredTable& table = instance();
  const uint32_t value = tps::engine_call(operation, table, args);
  keep_error(table);
  return value;
}

uint32_t FileTable::call(int operation) {
  tps::DriverArguments args;
  return call(operation, args);
}

uint32_t FileTable::key_call(int operation, size_t key) {
  tps::DriverArguments args;
  // The key index is narrowed to int for the engine's key field.
  args.key = int(key);
  return call(operation, args);
}

uint32_t FileTable::number_call(int operation, int64_t record, int key) {
  tps::DriverArguments args;
  // Record and key go into separate argument fields, and operations that need no key use the same
  // path.
  args.record = record;
  args.key = key;
  return call(operation, args);
}

int FileTable::Clear() {
  // The call's own value is dropped; the result is the error left by keep_error, which is 0 on
  // success.
  call(tps::op::kClearBuffers);
  return ErrorCode();
}

int FileTable::Open(uint32_t access_mode) {
  tps::DriverArguments args;
  args.access_mode = access_mode;
  call(tps::op::kOpen, args);
  return ErrorCode();
}

int FileTable::Share(uint32_t access_mode) {
  tps::DriverArguments args;
  args.access_mode = access_mode;
  call(tps::op::kShare, args);
  return ErrorCode();
}

// The comma operator runs the call, then reads ErrorCode(), so the return is the error that this
// call left.
int FileTable::Create() { return call(tps::op::kCreate), ErrorCode(); }
// STREAM lasts until the table closes: CLOSE commits what it deferred, and
// the next OPEN commits each write again.
int FileTable::Close() {
  // Cleared before the call, so the flag is off even when CLOSE reports an error.
  instance().status.deferred_commit = false;
  return call(tps::op::kClose), ErrorCode();
}

int FileTable::SetFile() { return call(tps::op::kSetFile), ErrorCode(); }
int FileTable::SetFilePtr(int64_t record) { return number_call(tps::op::kSetFilePtr, record), ErrorCode(); }
int FileTable::SetFileKey(size_t key) { return key_call(tps::op::kSetFileKey, key), ErrorCode(); }
int FileTable::SetKey(size_t key) { return key_call(tps::op::kSetKey, key), ErrorCode(); }
int FileTable::SetKeyKey(size_t key) { return key_call(tps::op::kSetKeyKey, key), ErrorCode(); }
int FileTable::SetKeyPtr(size_t key, int64_t record) {
  return number_call(tps::op::kSetKeyPtr, record, int(key)), ErrorCode();
}
int FileTable::SetKeyKeyPtr(size_t key, int64_t record) {
  return number_call(tps::op::kSetKeyKeyPtr, record, int(key)), ErrorCode();
}

int FileTable::Reset(std::string_view position) {
  tps::DriverArguments args;
  // The position string is passed as given; the engine reads it only for this call.
  args.position = position;
  return call(tps::op::kResetFile, args), ErrorCode();
}

int FileTable::ResetKey(size_t key, std::string_view position) {
  tps::DriverArguments args;
  args.key = int(key);
  args.position = position;
  return call(tps::op::kResetKey, args), ErrorCode();
}

int FileTable::Next() { return call(tps::op::kNext), ErrorCode(); }
int FileTable::Previous() { return call(tps::op::kPrevious), ErrorCode(); }

int FileTable::Skip(int32_t count) {
  tps::DriverArguments args;
  // The count goes through unchanged in its signed form.
  args.count = count;
  return call(tps::op::kSkip, args), ErrorCode();
}

// The answer is the call's value, with nonzero meaning true; the current error is still replaced.
bool FileTable::Eof() { return call(tps::op::kEof) != 0; }
bool FileTable::Bof() { return call(tps::op::kBof) != 0; }

int FileTable::Get(size_t key) { return key_call(tps::op::kGetFileKey, key), ErrorCode(); }
int FileTable::GetPtr(int64_t record) { return number_call(tps::op::kGetFilePtr, record), ErrorCode(); }
int FileTable::GetKeyPtr(size_t key, int64_t record) {
  return number_call(tps::op::kGetKeyPtr, record, int(key)), ErrorCode();
}

int FileTable::Reget(std::string_view position) {
  tps::DriverArguments args;
  args.position = position;
  return call(tps::op::kRegetFile, args), ErrorCode();
}

int FileTable::RegetKey(size_t key, std::string_view position) {
  tps::DriverArguments args;
  args.key = int(key);
  args.position = position;
  return call(tps::op::kRegetKey, args), ErrorCode();
}

int FileTable::Add() { return call(tps::op::kAdd), ErrorCode(); }
int FileTable::Append() { return call(tps::op::kAppend), ErrorCode(); }
int FileTable::Put() { return call(tps::op::kPut), ErrorCode(); }
int FileTable::PutPtr(int64_t record) { return number_call(tps::op::kPutFilePtr, record), ErrorCode(); }
int FileTable::Delete() { return call(tps::op::kDelete), ErrorCode(); }

int FileTable::Hold() { return call(tps::op::kHoldFile), ErrorCode(); }

int FileTable::Hold(int32_t seconds) {
  tps::DriverArguments args;
  args.seconds = seconds;
  // The timed hold is a separate engine operation, not HOLD with an argument.
  return call(tps::op::kHoldFileSec, args), ErrorCode();
}

int FileTable::Release() { return call(tps::op::kRelease), ErrorCode(); }
int FileTable::Watch() { return call(tps::op::kWatch), ErrorCode(); }
int FileTable::NoMemo() { return call(tps::op::kNoMemo), ErrorCode(); }
int FileTable::Lock() { return call(tps::op::kLockFile), ErrorCode(); }

int FileTable::Lock(int32_t seconds) {
  tps::DriverArguments args;
  args.seconds = seconds;
  return call(tps::op::kLockFileSec, args), ErrorCode();
}

int FileTable::Unlock() { return call(tps::op::kUnlock), ErrorCode(); }

// Counts come straight from the call's value, so failures are visible only through ErrorCode().
uint32_t FileTable::Records() { return call(tps::op::kRecordsFile); }
uint32_t FileTable::Records(size_t key) { return key_call(tps::op::kRecordsKey, key); }
uint32_t FileTable::Bytes() { return call(tps::op::kBytes); }
uint32_t FileTable::Pointer() { return call(tps::op::kPointerFile); }
bool FileTable::Duplicate() { return call(tps::op::kDuplicate) != 0; }
bool FileTable::Duplicate(size_t key) { return key_call(tps::op::kDuplicateKey, key) != 0; }

std::string FileTable::Name() {
  std::string name;
  tps::DriverArguments args;
  // The engine writes the name into `name`, which stays empty if nothing is written.
  args.text_out = &name;
  call(tps::op::kName, args);
  return name;
}

std::string FileTable::Position() {
  std::string position;
  tps::DriverArguments args;
  args.text_out = &position;
  call(tps::op::kPositionFile, args);
  return position;
}

std::string FileTable::Position(size_t key) {
  std::string position;
  tps::DriverArguments args;
  args.key = int(key);
  args.text_out = &position;
  call(tps::op::kPositionKey, args);
  return position;
}

int FileTable::Stream() {
  // Set before the call, so the table counts as deferring its commits even if STREAM reports an
  // error; Flush and Close turn it off again.
  instance().status.deferred_commit = true;
  return call(tps::op::kStream), ErrorCode();
}

int FileTable::Flush() {
  // Cleared before FLUSH runs, which ends STREAM's deferral as Close does.
  instance().status.deferred_commit = false;
  return call(tps::op::kFlush), ErrorCode();
}

std::string FileTable::Send(std::string_view item) {
  std::string value;
  tps::DriverArguments args;
  args.text = item;
  args.text_out = &value;
  // `item` goes in as text and the engine's reply comes back in `value`; errors show only in
  // ErrorCode().
  call(tps::op::kSend, args);
  return value;
}

// --- Transactions ----------------------------------------------------------------

namespace {

// The tables of the calling thread's transaction; the first one carries
// COMMIT, ROLLBACK and the release of the transaction lock.
thread_local std::vector<FileTable*> transaction_tables;

// Ends the transaction lock and forgets the tables, keeping the error of
// the statement that ended the transaction as the current one.
int end_transaction(FileTable& first) {
  // Saved because the end-transaction call replaces the current error. Putting it back makes the
  // COMMIT, ROLLBACK or LOGOUT outcome the reported one, not the release of the lock.
  const FileErrorState ending = current_file_error();
  first.call(tps::op::kEndTransaction);
  set_current_file_error(ending);
  // Emptied so that a later Commit or Rollback returns 0 without calling the engine.
  transaction_tables.clear();
  return ending.code;
}

}  // namespace

int Logout(int32_t seconds, std::initializer_list<FileTable*> tables) {
  // An empty list starts nothing and leaves any remembered tables as they were.
  if (tables.size() == 0) return 0;
  FileTable& first = **tables.begin();
  first.call(tps::op::kStartTransaction);
  // Start failed: the tables are not recorded, so Commit and Rollback stay no-ops.
  if (ErrorCode() != 0) return ErrorCode();
  // Recorded before the logouts, so that the first table is known for the rollback below and for a
  // later Commit or Rollback.
  transaction_tables.assign(tables.begin(), tables.end());
  for (FileTable* table : tables) {
    tps::DriverArguments args;
    args.seconds = seconds;
    table->call(tps::op::kLogout, args);
    if (ErrorCode() != 0) {
      // Kept because the rollback call would replace it, so the LOGOUT error is the one reported.
      const FileErrorState failed = current_file_error();
      first.call(tps::op::kRollback);
      set_current_file_error(failed);
      // The remaining tables are not tried. end_transaction returns the failed LOGOUT's code,
      // because that error was just put back.
      return end_transaction(first);
    }
  }
  // Every table logged out: the transaction stays open until Commit or Rollback.
  return 0;
}

int Commit() {
  // Without an open transaction on this thread, there is nothing to commit.
  if (transaction_tables.empty()) return 0;
  FileTable& first = *transaction_tables.front();
  first.call(tps::op::kCommit);
  // Returns COMMIT's error code, which end_transaction keeps through the lock release.
  return end_transaction(first);
}

int Rollback() {
  if (transaction_tables.empty()) return 0;
  FileTable& first = *transaction_tables.front();
  first.call(tps::op::kRollback);
  // Returns ROLLBACK's error code, as Commit does for COMMIT.
  return end_transaction(first);
}

}  // namespace platform
