// Copies out of a file mapping that survive the file being cut meanwhile.
//
// Touching a mapped page that lies wholly past the end of its file raises
// SIGBUS, which would end the process. A guarded copy catches that signal
// for its own source range only and reports the copy as failed; a bus error
// anywhere else goes on to the handler that was in place before (by default
// it ends the process, as it would have without the guard).
#pragma once

#include <cstddef>

namespace os {

// Copies `length` bytes from `from`, which lies in a file mapping, to `to`.
// Returns false, with `to` partly written, when the source's pages ended
// under the copy.
bool copy_guarded(void* to, const void* from, size_t length);

}  // namespace os
