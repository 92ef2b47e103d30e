// The state block and blob slice statements.
#include <utility>

#include "platform/files/current_error.h"
#include "platform/files/file_table.h"
#include "platform/files/saved_state.h"
#include "tps/maint/blob_slices.h"
#include "tps/maint/state_block.h"

namespace platform {

// --- SavedState ------------------------------------------------------------------

SavedState::~SavedState() {
  // Freeing calls the engine, and every call replaces the thread's current error through
  // keep_error, so the error in place before is saved and put back: destroying a state never
  // changes what ErrorCode() reports.
  if (!block_) return;
  const FileErrorState kept = current_file_error();
  free();
  set_current_file_error(kept);
}

// Both pointers of `other` become null, so its destructor frees nothing and the block keeps a
// single owner.
SavedState::SavedState(SavedState&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), block_(std::exchange(other.block_, nullptr)) {}

SavedState& SavedState::operator=(SavedState&& other) noexcept {
  if (this != &other) {
    // This object's old block moves into `gone` and is freed when `gone` leaves scope, after the
    // new pointers are in place. The self-move check keeps it from freeing the block it is about
    // to keep.
    SavedState gone(std::move(*this));
    table_ = std::exchange(other.table_, nullptr);
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

// Returns 0 without an engine call when nothing is held; otherwise it returns the error of the
// free operation. Either way the object is empty afterwards.
int SavedState::free() {
  if (!block_) return 0;
  tps::DriverArguments args;
  args.state = block_;
  table_->call(tps::op::kFreeState, args);
  // Read at once, while the current error is still the free operation's own.
  const int error = ErrorCode();
  // The engine clears the argument when it freed the block; the end of the
  // operation may still fail after that, so the error does not tell.
  if (args.state != nullptr) delete block_;
  // Emptied even when the free failed, so the destructor never tries the same block a second time.
  block_ = nullptr;
  table_ = nullptr;
  return error;
}

// --- State blocks --------------------------------------------------------------

SavedState FileTable::GetState(bool with_blobs) {
  tps::StateBlock* block = nullptr;
  tps::DriverArguments args;
  args.state_out = &block;
  args.save_blobs = with_blobs;
  call(tps::op::kGetState, args);
  // A null block gives an empty state with no table, so its destructor and FreeState make no
  // engine call.
  return SavedState(block ? this : nullptr, block);
}

int FileTable::RestoreState(const SavedState& state, bool restore_buffers) {
  tps::DriverArguments args;
  // The state is only read: its block stays owned by `state`, which can be restored again or freed
  // later.
  args.state = state.block_;
  args.restore_buffers = restore_buffers;
  // The comma operator runs the call first and then returns the error code it left, dropping the
  // call's own value.
  return call(tps::op::kRestoreState, args), ErrorCode();
}

int FileTable::FreeState(SavedState& state) {
  // An empty state needs no engine call.
  if (!state) return 0;
  if (state.table_ != this) {
    // Another table's state: the engine refuses it and it stays its owner's.
    tps::DriverArguments args;
    args.state = state.block_;
    // The call is made only so that its outcome becomes the current error; `state` keeps its
    // block.
    return call(tps::op::kFreeState, args), ErrorCode();
  }
  // Same table: free() releases the block and empties `state`.
  return state.free();
}

// --- Blob slices ---------------------------------------------------------------

namespace {

// The engine names a blob by its 1-based number among the memos.
int blob_number(size_t memo) { return int(memo) + 1; }

}  // namespace

uint32_t FileTable::BlobSize(size_t memo) {
  tps::DriverArguments args;
  // Memo index 0 becomes engine blob 1.
  args.blob = blob_number(memo);
  // The size is the call's own value; any error shows only through ErrorCode().
  return call(tps::op::kBlobSize, args);
}

std::string FileTable::GetBlobSlice(size_t memo, int64_t first, int64_t last) {
  std::string bytes;
  tps::DriverArguments args;
  args.blob = blob_number(memo);
  args.first = first;
  args.last = last;
  args.text_out = &bytes;
  // The engine fills `bytes` from first through last; a failure shows only in ErrorCode(), not in
  // the returned string.
  call(tps::op::kBlobYield, args);
  return bytes;
}

int FileTable::PutBlobSlice(size_t memo, int64_t first, int64_t last, std::string_view bytes) {
  tps::DriverArguments args;
  args.blob = blob_number(memo);
  args.first = first;
  args.last = last;
  args.bytes = bytes;
  return call(tps::op::kBlobTake, args), ErrorCode();
}

std::string FileTable::GetBlob(size_t memo) {
  const void* buffer = nullptr;
  tps::DriverArguments args;
  args.blob = blob_number(memo);
  args.record = tps::blob_property::kContents;
  args.pointer_out = &buffer;
  // The contents property returns its size as the call's value and hands back the engine's buffer
  // through pointer_out.
  const uint32_t size = call(tps::op::kBlobGetProp, args);
  // An error or a null buffer gives an empty string.
  if (ErrorCode() != 0 || !buffer) return {};
  // Copies exactly `size` bytes, so zero bytes inside the blob survive.
  return std::string(static_cast<const char*>(buffer), size);
}

int FileTable::SetBlob(size_t memo, std::string_view bytes) {
  tps::DriverArguments args;
  args.blob = blob_number(memo);
  args.record = tps::blob_property::kContents;
  args.bytes = bytes;
  return call(tps::op::kBlobSetProp, args), ErrorCode();
}

int FileTable::SetBlobSize(size_t memo, int64_t size) {
  tps::DriverArguments args;
  args.blob = blob_number(memo);
  // Same property call as SetBlob, with the kSize selector and the new length in blob_size.
  args.record = tps::blob_property::kSize;
  args.blob_size = size;
  return call(tps::op::kBlobSetProp, args), ErrorCode();
}

bool FileTable::BlobTouched(size_t memo) {
  tps::DriverArguments args;
  args.blob = blob_number(memo);
  args.record = tps::blob_property::kTouched;
  // Any nonzero property value counts as touched.
  return call(tps::op::kBlobGetProp, args) != 0;
}

}  // namespace platform
