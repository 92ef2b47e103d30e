/*
 * Shared helpers that run one step on a tps::FileObject and turn its int error codes and
 * EngineFault exceptions into text, empty on success. A fault during close still releases the file
 * object.
 */
#include "bench/engine_file.h"

namespace bench {

std::string fault_text(const tps::EngineFault& f) { return "engine fault " + std::to_string(f.code()); }

std::string error_text(const char* what, int error) {
  // For example, ("commit", 5) gives "commit returned error 5".
  return error ? std::string(what) + " returned error " + std::to_string(error) : std::string();
}

std::string begin_engine_update(tps::FileObject& file) {
  try {
    file.switch_to_update_mode();
    return error_text("header refresh", file.refresh_header());
  } catch (const tps::EngineFault& f) {
    return fault_text(f);
  }
}

std::string commit_engine_file(tps::FileObject& file) {
  try {
    return error_text("commit", file.end_operation());
  } catch (const tps::EngineFault& f) {
    return fault_text(f);
  }
}

std::string close_engine_file(std::optional<tps::FileObject>& file) {
  // A file that was never opened closes without error.
  if (!file) return {};
  std::string error;
  try {
    file->truncate();
    if (int e = file->end_operation()) error = error_text("close", e);
  } catch (const tps::EngineFault& f) {
    error = fault_text(f);
  }
  // Released whether the close succeeded, returned an error or faulted.
  file.reset();
  return error;
}

}  // namespace bench
