/*
 * Keeps a whole file system in memory behind the FileSystem interface. Every path is normalized
 * into a key of one sorted map, whose nodes are directories or files; a file's node shares an
 * Inode with every handle opened on it, so the bytes, locks and sharing claims outlive a rename or
 * remove of the name. One mutex in State guards the map and every inode; each handle method takes
 * it for the whole operation. Opening records the handle's sharing claim on the inode and closing
 * erases it along with the handle's locks. The helpers below the interface methods let tests set
 * up directories, contents, read-only files and a size limit.
 */
#include "platform/os/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/os/sharing.h"

namespace os {

namespace {

using HandleId = uint64_t;

// One held byte range; `exclusive` is the owning handle's writable flag when it locked, so a
// read-only handle's lock is shared.
struct RangeLock {
  HandleId owner;
  uint64_t start;
  uint64_t end;  // exclusive
  bool exclusive;
};

// A file's data and everything attached to the file rather than to a name,
// so that it survives rename and remove while handles are open.
struct Inode {
  std::vector<uint8_t> bytes;
  bool read_only = false;
  std::vector<RangeLock> locks;
  // Keyed by handle id; the handle's destructor erases its entry, so only live handles refuse
  // later opens.
  std::map<HandleId, ShareClaim> claims;  // sharing claims of the open handles
};

struct Node {
  bool directory = false;
  // Null for directories.
  std::shared_ptr<Inode> inode;  // files only
};

// Splits `path` into components, dropping empty and "." ones and resolving
// "..". The root is the empty string.
std::string normalize(const std::string& path) {
  // Example: "a/./b/../c" becomes "a/c", "/x//y/" becomes "x/y", and "../a" becomes "a", since
  // ".." at the root is dropped.
  std::vector<std::string> parts;
  std::string::size_type begin = 0;
  // `<=` lets the last part, after the final slash, be taken too.
  while (begin <= path.size()) {
    std::string::size_type end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

// "a/b/c" gives "a/b"; a name with no slash gives "" (the root).
std::string parent_of(const std::string& normalized) {
  std::string::size_type slash = normalized.rfind('/');
  return slash == std::string::npos ? std::string() : normalized.substr(0, slash);
}

std::string name_of(const std::string& normalized) {
  std::string::size_type slash = normalized.rfind('/');
  return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

// Strict descendant: "dir/x" is inside "dir", but "dir2/x" and "dir" itself are not; every
// nonempty path is inside the root.
bool inside(const std::string& normalized, const std::string& directory) {
  return directory.empty() ||
         (normalized.size() > directory.size() && normalized.compare(0, directory.size(), directory) == 0 &&
          normalized[directory.size()] == '/');
}

bool overlaps(const RangeLock& lock, uint64_t start, uint64_t end) {
  return lock.start < end && start < lock.end;
}

// Removes `owner`'s locks on [start, end), keeping the parts outside it.
void release_range(Inode& inode, HandleId owner, uint64_t start, uint64_t end) {
  std::vector<RangeLock> kept;
  for (const RangeLock& lock : inode.locks) {
    if (lock.owner != owner || !overlaps(lock, start, end)) {
      kept.push_back(lock);
      continue;
    }
    if (lock.start < start) kept.push_back({owner, lock.start, start, lock.exclusive});
    if (end < lock.end) kept.push_back({owner, end, lock.end, lock.exclusive});
  }
  inode.locks = std::move(kept);
}

}  // namespace

// Held by the file system and by every handle through shared_ptr, so handles keep working after
// the MemoryFileSystem is destroyed.
struct MemoryFileSystem::State {
  mutable std::mutex mutex;
  std::map<std::string, Node> nodes;  // by normalized path; the root is implicit
  HandleId next_handle = 1;
  // Writes past this are shortened or refused and truncates beyond it fail with EFBIG.
  uint64_t max_file_size = kDefaultMaxFileSize;

  const Node* find(const std::string& normalized) const {
    auto it = nodes.find(normalized);
    return it == nodes.end() ? nullptr : &it->second;
  }
  bool is_directory(const std::string& normalized) const {
    const Node* node = find(normalized);
    // The root never has a node of its own but is always a directory.
    return normalized.empty() || (node && node->directory);
  }
  // The error for a name that does not exist: ENOTDIR when the parent
  // directory is missing too or is a file (as the real file system reports).
  int missing_error(const std::string& normalized) const {
    // Example: for "a/b", ENOENT when "a" is a directory, ENOTDIR when "a" is a file or missing.
    return is_directory(parent_of(normalized)) ? ENOENT : ENOTDIR;
  }
  bool has_children(const std::string& directory) const {
    // Any node at all lies under the root.
    if (directory.empty()) return !nodes.empty();
    // Children sort right from "dir/" on; "dir.txt" or "dir-b" may sort
    // between "dir" and them.
    auto it = nodes.lower_bound(directory + "/");
    return it != nodes.end() && inside(it->first, directory);
  }
};

namespace {

class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::State> state, std::shared_ptr<Inode> inode, HandleId id,
             bool writable)
      : state_(std::move(state)), inode_(std::move(inode)), id_(id), writable_(writable) {}

  // Frees the sharing claim and every lock of this handle, so other handles can open and lock
  // again.
  ~MemoryFile() override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    inode_->claims.erase(id_);
    release_range(*inode_, id_, 0, UINT64_MAX);
  }

  int64_t read_at(uint64_t offset, void* buffer, size_t length) override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    const std::vector<uint8_t>& bytes = inode_->bytes;
    // Reading at or past the end returns 0 bytes.
    if (offset >= bytes.size()) return 0;
    size_t count = std::min<uint64_t>(length, bytes.size() - offset);
    if (count) std::memcpy(buffer, bytes.data() + offset, count);
    return static_cast<int64_t>(count);
  }

  int64_t write_at(uint64_t offset, const void* buffer, size_t length) override {
    if (!writable_) return -EBADF;
    std::lock_guard<std::mutex> guard(state_->mutex);
    // A zero-length write succeeds at any offset and changes nothing.
    if (length == 0) return 0;
    if (offset >= state_->max_file_size) return -EFBIG;
    // Example: max 1000, offset 900, length 300 stores 100 bytes and returns 100, a short write.
    size_t count = std::min<uint64_t>(length, state_->max_file_size - offset);
    std::vector<uint8_t>& bytes = inode_->bytes;
    // resize zero-fills any gap between the old end and `offset`.
    if (offset + count > bytes.size()) bytes.resize(offset + count);
    std::memcpy(bytes.data() + offset, buffer, count);
    return static_cast<int64_t>(count);
  }

  // Nothing to make durable; never fails, so no error sticks.
  int flush() override { return 0; }

  int64_t size() override {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return static_cast<int64_t>(inode_->bytes.size());
  }

  int truncate(uint64_t length) override {
    // Positive errno here, unlike write_at's -errno.
    if (!writable_) return EBADF;
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (length > state_->max_file_size) return EFBIG;
    inode_->bytes.resize(length);
    return 0;
  }

  int try_lock(uint64_t offset, uint64_t length) override {
    if (!valid_lock_range(offset, length)) return EINVAL;
    std::lock_guard<std::mutex> guard(state_->mutex);
    const uint64_t end = offset + length;
    for (const RangeLock& lock : inode_->locks) {
      // Another handle's overlapping lock refuses this one when it is exclusive or when this
      // handle is writable; two read-only handles share bytes.
      if (lock.owner != id_ && overlaps(lock, offset, end) && (lock.exclusive || writable_)) return EAGAIN;
    }
    // Dropping this handle's own overlapping ranges first lets the new lock take its mode without
    // counting them as a conflict.
    release_range(*inode_, id_, offset, end);  // a relock replaces this handle's own
    inode_->locks.push_back({id_, offset, end, writable_});
    return 0;
  }

  int unlock(uint64_t offset, uint64_t length) override {
    if (!valid_lock_range(offset, length)) return EINVAL;
    std::lock_guard<std::mutex> guard(state_->mutex);
    release_range(*inode_, id_, offset, offset + length);
    return 0;
  }

  bool writable() const override { return writable_; }

 private:
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::shared_ptr<Inode> inode_;
  HandleId id_;
  bool writable_;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

int MemoryFileSystem::open(const std::string& path, const OpenMode& mode, std::unique_ptr<File>* out) {
  std::unique_ptr<File> opened;
  if (int error = open_locked(path, mode, &opened)) return error;
  *out = std::move(opened);  // outside the lock: a handle replaced in *out takes it to close
  return 0;
}

// Order matters: mode checks, then under the lock directory refusal, lookup or creation, the
// sharing check, and only then truncation, so a refused create_always leaves the bytes untouched.
int MemoryFileSystem::open_locked(const std::string& path, const OpenMode& mode, std::unique_ptr<File>* out) {
  const bool writable = mode.access == Access::read_write;
  if (mode.disposition == Disposition::create_always && !writable) return EINVAL;
  // Tested before normalizing, which would turn "" into the root.
  if (path.empty()) return ENOENT;
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (state_->is_directory(name)) return EISDIR;
  std::shared_ptr<Inode> inode;
  if (const Node* node = state_->find(name)) {
    inode = node->inode;
    // Only writable opens of a read-only file are refused; reading stays allowed.
    if (writable && inode->read_only) return EACCES;
  } else {
    int missing = state_->missing_error(name);
    // A missing or non-directory parent gives ENOTDIR even with a creating disposition.
    if (missing != ENOENT || mode.disposition == Disposition::open_existing) return missing;
    inode = std::make_shared<Inode>();
    // A file just created has no claims, so the sharing check below can refuse only an existing
    // file.
    state_->nodes[name] = Node{false, inode};
  }
  const ShareClaim claim = share_claim(mode);
  for (const auto& [other, other_claim] : inode->claims) {
    if (share_conflict(claim, other_claim)) return kSharingViolation;
  }
  if (mode.disposition == Disposition::create_always) inode->bytes.clear();
  // Ids only grow and are never reused, so a stale claim or lock cannot match a new handle.
  const HandleId id = state_->next_handle++;
  inode->claims[id] = claim;
  *out = std::make_unique<MemoryFile>(state_, inode, id, writable);
  return 0;
}

int MemoryFileSystem::remove(const std::string& path) {
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  // The root cannot be removed.
  if (name.empty()) return EBUSY;
  const Node* node = state_->find(name);
  if (!node) return state_->missing_error(name);
  if (node->directory && state_->has_children(name)) return ENOTEMPTY;
  // Erases only the name; open handles keep the Inode through their shared_ptr.
  state_->nodes.erase(name);
  return 0;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  const std::string source = normalize(from);
  const std::string target = normalize(to);
  std::lock_guard<std::mutex> guard(state_->mutex);
  std::map<std::string, Node>& nodes = state_->nodes;
  const Node* node = source.empty() ? nullptr : state_->find(source);
  // Source is checked before target, so a missing source wins over a bad target.
  if (!node) return source.empty() ? EBUSY : state_->missing_error(source);
  if (target.empty()) return EBUSY;
  // Renaming a name to itself succeeds once the source is known to exist.
  if (source == target) return 0;
  if (!state_->is_directory(parent_of(target))) return state_->missing_error(target);
  const Node* replaced = state_->find(target);
  if (!node->directory) {
    if (replaced && replaced->directory) return EISDIR;
    // Copies the node, so an existing file at `target` loses its name while its open handles keep
    // its bytes.
    nodes[target] = nodes[source];
    nodes.erase(source);
    return 0;
  }
  // Example: moving "a" to "a/b" would put a directory inside itself.
  if (inside(target, source)) return EINVAL;
  if (replaced && !replaced->directory) return ENOTDIR;
  // An empty directory at `target` is replaced.
  if (replaced && state_->has_children(target)) return ENOTEMPTY;
  // Nodes are collected first and inserted after the walk, so new keys never enter the range being
  // iterated; "a/x" renamed from "a" to "b" becomes "b/x".
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (it->first == source || inside(it->first, source)) {
      moved.emplace_back(target + it->first.substr(source.size()), it->second);
      it = nodes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [name, moved_node] : moved) nodes[name] = moved_node;
  return 0;
}

bool MemoryFileSystem::exists(const std::string& path) {
  if (path.empty()) return false;
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  return name.empty() || state_->find(name);
}

bool MemoryFileSystem::is_directory(const std::string& path) {
  // An empty path is refused here because normalize would map it to the root.
  if (path.empty()) return false;
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->is_directory(name);
}

std::vector<std::string> MemoryFileSystem::list_directory(const std::string& path) {
  std::vector<std::string> names;
  if (path.empty()) return names;
  const std::string directory = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (!state_->is_directory(directory)) return names;
  for (const auto& [name, node] : state_->nodes) {
    // Only direct children match: "d/a" is listed under "d", "d/a/x" is not.
    if (parent_of(name) == directory) names.push_back(name_of(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int MemoryFileSystem::make_directory(const std::string& path) {
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  // The root and any existing name, file or directory, give EEXIST.
  if (name.empty() || state_->find(name)) return EEXIST;
  const std::string parent = parent_of(name);
  // Unlike missing_error, a missing parent here is ENOENT and only a file parent is ENOTDIR.
  if (!state_->is_directory(parent)) return state_->find(parent) ? ENOTDIR : ENOENT;
  state_->nodes[name] = Node{true, nullptr};
  return 0;
}

std::vector<uint8_t> MemoryFileSystem::contents(const std::string& path) const {
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  const Node* node = state_->find(name);
  // Returns a copy; a missing file and a directory both give an empty vector, like an empty file.
  return node && !node->directory ? node->inode->bytes : std::vector<uint8_t>();
}

// Creates the file as open_always would, but ignores sharing claims and the read-only flag; open
// handles see the new bytes because they share the inode.
int MemoryFileSystem::set_contents(const std::string& path, std::vector<uint8_t> bytes) {
  if (path.empty()) return ENOENT;
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  if (state_->is_directory(name)) return EISDIR;
  const Node* node = state_->find(name);
  if (!node) {
    int missing = state_->missing_error(name);
    if (missing != ENOENT) return missing;
    // The map keeps node addresses stable, so the pointer stays valid after the insertion.
    node = &(state_->nodes[name] = Node{false, std::make_shared<Inode>()});
  }
  node->inode->bytes = std::move(bytes);
  return 0;
}

int MemoryFileSystem::set_read_only(const std::string& path, bool read_only) {
  const std::string name = normalize(path);
  std::lock_guard<std::mutex> guard(state_->mutex);
  const Node* node = state_->find(name);
  if (!node || node->directory) return node ? EISDIR : ENOENT;
  // Only later writable opens are refused; handles already writable keep writing.
  node->inode->read_only = read_only;
  return 0;
}

void MemoryFileSystem::set_max_file_size(uint64_t bytes) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // Applies to later writes and truncates only; larger files keep their bytes.
  state_->max_file_size = bytes;
}

}  // namespace os
