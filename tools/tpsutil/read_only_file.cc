/*
 * Opens a TPS file without write access and denies no sharing to others. Engine faults thrown
 * while opening or refreshing the header are turned into an error number plus a fault code, which
 * stay in the object. The constructor opens the file, begin_view refreshes the header, and
 * end_view unlocks the view; error_text formats whatever error is stored at that point.
 */
#include "read_only_file.h"

#include "platform/os/file_system.h"
#include "tps/errors/errors.h"
#include "tps/errors/fault.h"

namespace tpsutil {

namespace {
constexpr int kFileSystemError = 90;
}

std::string describe_error(int error, int fault) {
  std::string text = "error " + std::to_string(error) + ": ";
  std::string_view message = tps::error_message(error);
  // An error number the engine has no message for still yields readable text.
  text += message.empty() ? "unknown error" : std::string(message);
  // The fault code is appended only when one was caught. For example, describe_error(90, 7) gives
  // "error 90: <message> (engine fault 7)".
  if (fault) text += " (engine fault " + std::to_string(fault) + ")";
  return text;
}

ReadOnlyFile::ReadOnlyFile(const std::string& path, os::FileSystem* fs)
    : file_(std::make_unique<tps::FileObject>(fs ? *fs : os::real_file_system(), path)) {
  tps::OpenOptions options;
  options.write = false;
  options.share = os::Share::deny_none;
  try {
    // open returns the engine's error number, with 0 meaning success; a fault thrown instead is
    // recorded in both fields.
    error_ = file_->open(options);
  } catch (const tps::EngineFault& f) {
    error_ = kFileSystemError;
    fault_ = f.code();
  }
}

std::string describe_failure(const std::exception& failure) {
  // Engine faults carry only a code, so they are named by that code rather than by what().
  if (const auto* fault = dynamic_cast<const tps::EngineFault*>(&failure))
    return "engine fault " + std::to_string(fault->code());
  return failure.what();
}

ReadOnlyFile::~ReadOnlyFile() { end_view(); }

int ReadOnlyFile::begin_view() {
  try {
    // Any nonzero refresh result is stored as error 5, and the refresh's own code is dropped.
    if (file_->refresh_header() != 0) error_ = 5;
  } catch (const tps::EngineFault& f) {
    error_ = kFileSystemError;
    fault_ = f.code();
  }
  return error_;
}

bool ReadOnlyFile::begin_view_or_report(const std::string& shown, std::ostream& err) {
  // If opening already failed, begin_view is not attempted and the open's error is the one
  // reported.
  if (error_ == 0 && begin_view() == 0) return true;
  err << shown << ": " << error_text() << "\n";
  return false;
}

void ReadOnlyFile::end_view() {
  // A reader has nothing to commit: ending the view only releases its slot.
  file_->unlock_view();
}

std::string ReadOnlyFile::error_text() const { return describe_error(error_, fault_); }

}  // namespace tpsutil
