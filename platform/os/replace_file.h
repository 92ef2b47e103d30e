// Writing a whole small file (settings, a printed PDF) so that a crash, a
// full disk or a failed write never leaves it half written.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Writes `bytes` as the whole of the file at `path`. A regular file (or a
// new one) is written beside its place, flushed, and only then put there: on
// failure the earlier file, if any, is left as it was. A path naming
// something else (a device, a pipe) is written directly, and a link is
// followed to the file it names. Returns false when
// any write, flush or the final rename failed.
bool replace_file(const std::string& path, std::string_view bytes);

}  // namespace os
