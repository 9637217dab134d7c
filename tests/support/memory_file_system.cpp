/*
 * Answers file system calls from a tree of nodes held in a vector, where a node's index is its
 * inode number and 0 means no node. Calls on a path go through walk, which yields a Place: the
 * folder, the last name and the node found there, if one is. The open calls turn that into a slot
 * of the descriptor table, and calls on a number look the slot up first. Results follow the system
 * calls' manner, but errors come back as -errno and errno is not set. Nodes are not erased, so an
 * inode number stays valid when its last name is gone. The methods take no lock.
 */
#include "support/memory_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace jarvok::testing {

namespace {

constexpr int kMaxLinks = 40;  // links followed in one walk before ELOOP, as Linux
constexpr long kNanos = 1'000'000'000;
constexpr time_t kEpoch = 1'700'000'000;  // the modification counter counts from here

mode_t typeBits(MemoryFileSystem::Kind kind) {
  switch (kind) {
    case MemoryFileSystem::Kind::folder:
      return S_IFDIR;
    case MemoryFileSystem::Kind::link:
      return S_IFLNK;
    case MemoryFileSystem::Kind::file:
      break;
  }
  // Files come here by the break above, which leaves the switch without a default, so a compiler
  // can warn about a Kind it doesn't handle.
  return S_IFREG;
}

// The names of a path one by one, empty ones (from "//" or a trailing "/") left out.
class Names {
 public:
  // The first name is current right after construction. Both members are views into the caller's
  // path, which has to outlive this object.
  explicit Names(std::string_view path) : rest_(path) { advance(); }
  bool done() const { return current_.empty(); }
  // In "a/b//" the rest after b is only slashes, so b counts as last.
  std::string_view current() const { return current_; }
  // True when no name follows the current one.
  bool last() const { return rest_.find_first_not_of('/') == std::string_view::npos; }
  void advance() {
    // Both searches give npos when nothing is found; the min turns that into the end of the view,
    // so at the end of the path current_ becomes empty and done() is true.
    const std::size_t start = std::min(rest_.find_first_not_of('/'), rest_.size());
    rest_.remove_prefix(start);
    const std::size_t end = std::min(rest_.find('/'), rest_.size());
    current_ = rest_.substr(0, end);
    rest_.remove_prefix(end);
  }

 private:
  std::string_view rest_;
  std::string_view current_;
};

bool writesTo(int flags) {
  // The access mode is a field and not a set of bits: O_RDONLY is 0, so it has to be compared
  // under the mask.
  return (flags & O_ACCMODE) != O_RDONLY;
}

bool readsFrom(int flags) {
  return (flags & O_ACCMODE) != O_WRONLY;
}

}  // namespace

// One filler node takes index 0, so that 0 can mean no node, and the first real one gets kRoot.
// The three filler descriptors have inode 0 and so answer as closed numbers.
MemoryFileSystem::MemoryFileSystem() : nodes_(kRoot), descriptors_(kFirstDescriptor) {
  const Inode root = newNode(Kind::folder, 0755);
  // With the root as its own parent, ".." at the root stays there.
  node(root).parent = root;
}

MemoryFileSystem::~MemoryFileSystem() = default;

MemoryFileSystem::Inode MemoryFileSystem::newNode(Kind kind, mode_t mode) {
  const Inode inode = nodes_.size();
  // The vector may move its elements as it grows, so a Node reference taken before this call must
  // not be used after it. Callers keep inode numbers across it and look the node up again.
  Node& n = nodes_.emplace_back();
  n.kind = kind;
  n.mode = mode & 07777;
  n.modified = ++clock_;
  return inode;
}

// ---- Walking paths -------------------------------------------------------------------------

int MemoryFileSystem::walk(Inode start, const std::string& path, bool followLast, Place& place,
                           int depth) const {
  if (path.empty()) return -ENOENT;
  // A leading '/' overrides `start`, also for names given with a folder's descriptor and for the
  // text of a link.
  Inode folder = path.front() == '/' ? kRoot : start;
  const bool wantsFolder = path.back() == '/';
  Names names(path);
  if (names.done()) {  // the root itself, or the start as "/"
    // The name "." lets renameIn refuse to move the root, as it does for a path that ends in ".".
    place = {node(folder).parent, ".", folder};
    return 0;
  }
  for (; !names.done(); names.advance()) {
    const bool last = names.last();
    const std::string_view name = names.current();
    // Checked for each name before it is looked up, so a regular file in the middle of a path
    // gives ENOTDIR and not ENOENT.
    if (node(folder).kind != Kind::folder) return -ENOTDIR;
    Inode next = 0;
    if (name == ".") {
      next = folder;
    } else if (name == "..") {
      // The parent is kept in the folder's own node, which is why a rename that moves a folder has
      // to update it.
      next = node(folder).parent;
    } else if (const auto found = node(folder).names.find(name);
               found != node(folder).names.end()) {
      next = found->second;
    }
    // A link in the middle of a path is followed whatever followLast says, and so is a last one
    // with a slash after it, since the slash asks for the folder behind it.
    if (next != 0 && node(next).kind == Kind::link && (!last || followLast || wantsFolder)) {
      // The depth grows with each link met while another's text is walked, so a link that points
      // at itself ends here instead of recursing for ever.
      if (depth >= kMaxLinks) return -ELOOP;
      Place target;
      const std::string& text = node(next).bytes;
      // The text is walked from the folder that holds the link, not from `start`. The slash is
      // passed on with it so that a regular file at the far end is still refused with ENOTDIR.
      const int r = last && wantsFolder ? walk(folder, text + "/", true, target, depth + 1)
                                        : walk(folder, text, true, target, depth + 1);
      if (r < 0) return r;
      if (last) {
        // The Place is that of the link's target, and its node may be 0: an open with O_CREAT
        // through a dangling link therefore makes the file where the link points.
        place = std::move(target);
        return 0;
      }
      if (target.node == 0) return -ENOENT;
      folder = target.node;
      continue;
    }
    if (last) {
      if (next != 0 && wantsFolder && node(next).kind != Kind::folder) return -ENOTDIR;
      // A missing last name is no error here. Callers that create need the folder and the name;
      // the others test for node 0 themselves.
      place = {folder, std::string(name), next};
      return 0;
    }
    if (next == 0) return -ENOENT;
    folder = next;
  }
  return -ENOENT;
}

const MemoryFileSystem::Descriptor* MemoryFileSystem::descriptor(int fd) const {
  if (fd < 0 || static_cast<std::size_t>(fd) >= descriptors_.size()) return nullptr;
  const Descriptor& d = descriptors_[static_cast<std::size_t>(fd)];
  // A number counts as open while its slot has an inode. The pointer is good until the table grows
  // in openIn.
  return d.inode == 0 ? nullptr : &d;
}

MemoryFileSystem::Descriptor* MemoryFileSystem::descriptor(int fd) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= descriptors_.size()) return nullptr;
  Descriptor& d = descriptors_[static_cast<std::size_t>(fd)];
  return d.inode == 0 ? nullptr : &d;
}

// Finds the start folder for the calls that take a directory descriptor. One opened with O_PATH
// will do, but AT_FDCWD is negative and gives EBADF.
int MemoryFileSystem::folderOf(int directoryFd, Inode& folder) const {
  const Descriptor* d = descriptor(directoryFd);
  if (d == nullptr) return -EBADF;
  if (node(d->inode).kind != Kind::folder) return -ENOTDIR;
  folder = d->inode;
  return 0;
}

void MemoryFileSystem::fill(Inode inode, struct stat& info) const {
  const Node& n = node(inode);
  info = {};
  info.st_dev = 1;
  info.st_ino = inode;
  info.st_mode = typeBits(n.kind) | n.mode;
  // A folder reports two links whatever it holds. A removed file that is still open reports 0, as
  // dropName has counted its name off.
  info.st_nlink = n.kind == Kind::folder ? 2 : n.links;
  info.st_uid = n.owner;
  info.st_gid = n.group;
  info.st_size = n.kind == Kind::folder ? 4096 : static_cast<off_t>(n.bytes.size());
  info.st_blksize = 4096;
  // Blocks of 512 bytes, rounded up: 512 bytes take one block, 513 take two.
  info.st_blocks = (info.st_size + 511) / 512;
  // The counter is spread over seconds and nanoseconds: 5 gives second 1700000000 and nanosecond
  // 5. Two changes of bytes therefore differ in time, however quickly they follow each other.
  info.st_mtim.tv_sec = kEpoch + n.modified / kNanos;
  info.st_mtim.tv_nsec = n.modified % kNanos;
  info.st_ctim = info.st_mtim;
  info.st_atim = info.st_mtim;
}

void MemoryFileSystem::dropName(Inode folder, const std::string& name) {
  Node& f = node(folder);
  const auto found = f.names.find(name);
  if (found == f.names.end()) return;
  Node& gone = node(found->second);
  // The count goes down but the node and its bytes stay, since open descriptors refer to it by
  // number.
  if (gone.links > 0) --gone.links;
  f.names.erase(found);
  touch(f);
}

// ---- Set-up and listing --------------------------------------------------------------------

int MemoryFileSystem::makeFolder(const std::string& path, mode_t mode) {
  Place place;
  if (const int r = walk(kRoot, path, false, place); r < 0) return r;
  // The walk doesn't follow a last link, so a link by that name, even a dangling one, counts as
  // taken.
  if (place.node != 0) return -EEXIST;
  const Inode made = newNode(Kind::folder, mode);
  // The new folder needs its parent before a path can go through it with "..".
  node(made).parent = place.folder;
  node(place.folder).names[place.name] = made;
  return 0;
}

int MemoryFileSystem::writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return fd;
  const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), 0);
  // Opening masks the group and other write bits of a new file and leaves an old file's mode
  // alone; this sets the mode exactly as given in both cases.
  fchmod(fd, mode);
  close(fd);
  return n < 0 ? static_cast<int>(n) : 0;
}

int MemoryFileSystem::makeLink(const std::string& path, const std::string& target) {
  Place place;
  if (const int r = walk(kRoot, path, false, place); r < 0) return r;
  if (place.node != 0) return -EEXIST;
  const Inode made = newNode(Kind::link, 0777);
  // The target is stored unread: it need not exist, and walk interprets it each time the link is
  // followed.
  node(made).bytes = target;
  node(place.folder).names[place.name] = made;
  return 0;
}

void MemoryFileSystem::collect(Inode folder, const std::string& prefix,
                               std::vector<Entry>& out) const {
  for (const auto& [name, inode] : node(folder).names) {
    const Node& n = node(inode);
    out.push_back(
        {prefix + name, n.kind, n.kind == Kind::folder ? std::string() : n.bytes, n.mode});
    // Only folders are entered, not links, so a link back to a parent can't make this run for
    // ever. The map keeps the names sorted, which makes the listing the same for equal trees.
    if (n.kind == Kind::folder) collect(inode, prefix + name + "/", out);
  }
}

std::vector<MemoryFileSystem::Entry> MemoryFileSystem::entries() const {
  std::vector<Entry> out;
  collect(kRoot, "", out);
  return out;
}

// ---- Opening and closing -------------------------------------------------------------------

int MemoryFileSystem::openIn(Inode start, const std::string& path, int flags, mode_t mode) {
  // O_CREAT with O_EXCL never follows a link at the last name: a link there is a name taken.
  const bool exclusive = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
  const bool noFollow = (flags & O_NOFOLLOW) != 0 || exclusive;
  Place place;
  // An empty path is refused by the walk, which is why path.back() below has a character to read.
  if (const int r = walk(start, path, !noFollow, place); r < 0) return r;
  Inode target = place.node;
  // Any node by that name refuses an exclusive open, a dangling link included, because the walk
  // did not follow it.
  if (target != 0 && exclusive) return -EEXIST;
  if (target == 0) {
    if ((flags & O_CREAT) == 0) return -ENOENT;
    if (path.back() == '/') return -EISDIR;
    // Works as under a umask of 022: a mode of 0666 makes a file with 0644.
    target = newNode(Kind::file, mode & ~mode_t{022});
    node(place.folder).names[place.name] = target;
    touch(node(place.folder));
  }
  // Taken only now, because newNode above may have moved the nodes.
  Node& n = node(target);
  if (n.kind == Kind::link) return -ELOOP;  // O_NOFOLLOW at a link
  if ((flags & O_DIRECTORY) != 0 && n.kind != Kind::folder) return -ENOTDIR;
  if ((flags & O_PATH) == 0) {
    // A folder can be opened only for reading or with O_PATH. writeAt relies on this and doesn't
    // test for folders itself.
    if (n.kind == Kind::folder && (writesTo(flags) || (flags & O_CREAT) != 0)) return -EISDIR;
    // Truncating a file that is already empty leaves its modification time as it was.
    if ((flags & O_TRUNC) != 0 && writesTo(flags) && !n.bytes.empty()) {
      n.bytes.clear();
      touch(n);
    }
  }
  // Finds the lowest free number: with 3, 4 and 5 open, closing 4 makes the next open return 4.
  // The table grows only when no slot is free.
  std::size_t fd = kFirstDescriptor;
  while (fd < descriptors_.size() && descriptors_[fd].inode != 0) ++fd;
  if (fd == descriptors_.size()) descriptors_.emplace_back();
  descriptors_[fd] = {target, flags, 0};
  ++openDescriptors_;
  return static_cast<int>(fd);
}

int MemoryFileSystem::open(const std::string& path, int flags, mode_t mode) {
  return openIn(kRoot, path, flags, mode);
}

int MemoryFileSystem::openAt(int directoryFd, const std::string& name, int flags, mode_t mode) {
  Inode folder = 0;
  if (const int r = folderOf(directoryFd, folder); r < 0) return r;
  return openIn(folder, name, flags, mode);
}

int MemoryFileSystem::close(int fd) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  // The lock goes with its descriptor; left behind, it would pass to the next open given the same
  // number. This needs d->inode and so comes before the slot is cleared.
  if (const auto locks = flocks_.find(d->inode); locks != flocks_.end()) locks->second.erase(fd);
  *d = {};
  --openDescriptors_;
  return 0;
}

// ---- Bytes -----------------------------------------------------------------------------------

ssize_t MemoryFileSystem::readAt(Descriptor& d, void* buffer, std::size_t count, off_t offset) {
  // O_PATH is tested on its own, because such a descriptor usually has the access mode O_RDONLY
  // and would pass as readable. The offset in the slot is not moved here, which lets read and
  // pread share this.
  if ((d.flags & O_PATH) != 0 || !readsFrom(d.flags)) return -EBADF;
  const Node& n = node(d.inode);
  if (n.kind == Kind::folder) return -EISDIR;
  if (offset < 0) return -EINVAL;
  const auto at = static_cast<std::size_t>(offset);
  // Reading at or past the end gives 0, and the test also keeps the subtraction below from
  // wrapping.
  if (at >= n.bytes.size()) return 0;
  // A read near the end comes back short: 5 bytes asked for at offset 8 of a 10-byte file give 2.
  const std::size_t moved = std::min(count, n.bytes.size() - at);
  std::memcpy(buffer, n.bytes.data() + at, moved);
  return static_cast<ssize_t>(moved);
}

ssize_t MemoryFileSystem::writeAt(Descriptor& d, const void* buffer, std::size_t count,
                                  off_t offset) {
  if ((d.flags & O_PATH) != 0 || !writesTo(d.flags)) return -EBADF;
  Node& n = node(d.inode);
  // O_APPEND writes at the end whatever the offset, pwrite's too (as Linux does).
  if ((d.flags & O_APPEND) != 0) offset = static_cast<off_t>(n.bytes.size());
  if (offset < 0) return -EINVAL;
  const auto at = static_cast<std::size_t>(offset);
  // An empty write neither extends the file nor changes its time, even at an offset past the end.
  if (count == 0) return 0;
  // A gap is filled with zeros: 2 bytes written at offset 5 of a 3-byte file make it 7 long, with
  // bytes 3 and 4 zero.
  if (n.bytes.size() < at + count) n.bytes.resize(at + count, '\0');
  std::memcpy(n.bytes.data() + at, buffer, count);
  touch(n);
  return static_cast<ssize_t>(count);
}

ssize_t MemoryFileSystem::read(int fd, void* buffer, std::size_t count) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  const ssize_t n = readAt(*d, buffer, count, d->offset);
  // Only bytes really read move the offset, so an error or the end of the file leaves it in place.
  if (n > 0) d->offset += n;
  return n;
}

ssize_t MemoryFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
  Descriptor* d = descriptor(fd);
  return d == nullptr ? -EBADF : readAt(*d, buffer, count, offset);
}

ssize_t MemoryFileSystem::preadNoWait(int fd, void* buffer, std::size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

// There is nothing to load ahead, so only the descriptor is checked.
int MemoryFileSystem::adviseWillNeed(int fd) {
  return descriptor(fd) == nullptr ? -EBADF : 0;
}

ssize_t MemoryFileSystem::write(int fd, const void* buffer, std::size_t count) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr) return -EBADF;
  const ssize_t n = writeAt(*d, buffer, count, d->offset);
  if (n < 0) return n;
  // An append went to the file's end and not to d->offset, so the new offset comes from the file's
  // size. Adding n to the old one would be wrong as soon as another descriptor had written.
  if ((d->flags & O_APPEND) != 0) d->offset = static_cast<off_t>(node(d->inode).bytes.size());
  if ((d->flags & O_APPEND) == 0) d->offset += n;
  return n;
}

ssize_t MemoryFileSystem::pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  Descriptor* d = descriptor(fd);
  return d == nullptr ? -EBADF : writeAt(*d, buffer, count, offset);
}

int MemoryFileSystem::truncate(int fd, off_t length) {
  Descriptor* d = descriptor(fd);
  if (d == nullptr || (d->flags & O_PATH) != 0) return -EBADF;
  // A descriptor that is open but can't write gives EINVAL here, where writeAt gives EBADF.
  if (!writesTo(d->flags) || length < 0 || node(d->inode).kind != Kind::file) return -EINVAL;
  Node& n = node(d->inode);
  // Works both ways: a shorter length drops the tail, a longer one adds zeros.
  n.bytes.resize(static_cast<std::size_t>(length), '\0');
  touch(n);
  return 0;
}

int MemoryFileSystem::storeInPlace(int fd, std::span<const platform::PlacedByte> bytes) {
  constexpr std::size_t kPage = 4096;
  const Descriptor* d = descriptor(fd);
  if (d == nullptr || (d->flags & O_PATH) != 0) return -EBADF;
  if ((d->flags & O_ACCMODE) != O_RDWR) return -EACCES;  // a shared writable mapping needs both
  if (node(d->inode).kind != Kind::file) return -ENODEV;
  // All offsets are checked before the first store, so a negative one anywhere in the list leaves
  // the file untouched.
  for (const platform::PlacedByte& placed : bytes) {
    if (placed.offset < 0) return -EINVAL;
  }
  Node& n = node(d->inode);
  for (const platform::PlacedByte& placed : bytes) {
    const auto at = static_cast<std::size_t>(placed.offset);
    // The size rounded up to whole pages: 5000 bytes are mapped up to 8192, so offsets 5000 to
    // 8191 are dropped and 8192 fails. An empty file has no page, and a store to it fails at any
    // offset.
    const std::size_t mappedEnd = (n.bytes.size() + kPage - 1) / kPage * kPage;
    // Bytes placed earlier in the list stay stored when a later one fails here.
    if (at >= mappedEnd) return -EFAULT;
    if (at >= n.bytes.size()) continue;
    n.bytes[at] = static_cast<char>(placed.value);
    touch(n);
  }
  return 0;
}

// ---- Calls on a descriptor -----------------------------------------------------------------

int MemoryFileSystem::fsync(int fd) {
  const Descriptor* d = descriptor(fd);
  // Nothing waits to be written out, so a valid descriptor is all this needs.
  return d == nullptr || (d->flags & O_PATH) != 0 ? -EBADF : 0;
}

int MemoryFileSystem::fstat(int fd, struct stat& info) {
  const Descriptor* d = descriptor(fd);
  // Unlike the calls below, this one accepts an O_PATH descriptor.
  if (d == nullptr) return -EBADF;
  fill(d->inode, info);
  return 0;
}

int MemoryFileSystem::fchmod(int fd, mode_t mode) {
  const Descriptor* d = descriptor(fd);
  if (d == nullptr || (d->flags & O_PATH) != 0) return -EBADF;
  node(d->inode).mode = mode & 07777;
  return 0;
}

int MemoryFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  const Descriptor* d = descriptor(fd);
  if (d == nullptr || (d->flags & O_PATH) != 0) return -EBADF;
  Node& n = node(d->inode);
  // An id of -1 leaves that owner or group unchanged, as for chown.
  if (owner != static_cast<uid_t>(-1)) n.owner = owner;
  if (group != static_cast<gid_t>(-1)) n.group = group;
  return 0;
}

int MemoryFileSystem::flock(int fd, int operation) {
  const Descriptor* d = descriptor(fd);
  if (d == nullptr || (d->flags & O_PATH) != 0) return -EBADF;
  // Holders are kept per file and descriptor number, so two opens of one file compete even within
  // a single process.
  auto& holders = flocks_[d->inode];
  // LOCK_NB is dropped because it makes no difference: a conflict is answered at once with
  // EWOULDBLOCK, also for a caller that asked to wait.
  const int kind = operation & ~LOCK_NB;
  if (kind == LOCK_UN) {
    holders.erase(fd);
    return 0;
  }
  if (kind != LOCK_EX && kind != LOCK_SH) return -EINVAL;
  const bool exclusive = kind == LOCK_EX;
  for (const auto& [holder, holdsExclusive] : holders) {
    // Shared locks go together; an exclusive one on either side conflicts. The caller's own entry
    // is passed over, so it can turn its lock from one kind into the other, and it keeps the old
    // lock if that is refused.
    if (holder != fd && (exclusive || holdsExclusive)) return -EWOULDBLOCK;
  }
  holders[fd] = exclusive;
  return 0;
}

// The range and the waiting time are ignored. Only the open mode is checked: a write lock needs a
// writable descriptor and a read lock a readable one, while unlocking needs neither.
int MemoryFileSystem::lockRange(int fd, short type, off_t, off_t, int) {
  const Descriptor* d = descriptor(fd);
  if (d == nullptr || (d->flags & O_PATH) != 0) return -EBADF;
  if (type == F_WRLCK && !writesTo(d->flags)) return -EBADF;
  if (type == F_RDLCK && !readsFrom(d->flags)) return -EBADF;
  return 0;
}

// ---- Calls on a path -----------------------------------------------------------------------

int MemoryFileSystem::statIn(Inode start, const std::string& path, struct stat& info,
                             bool follow) const {
  Place place;
  if (const int r = walk(start, path, follow, place); r < 0) return r;
  // This is also the answer for a followed link whose target is missing; without following, the
  // link itself is found.
  if (place.node == 0) return -ENOENT;
  fill(place.node, info);
  return 0;
}

int MemoryFileSystem::stat(const std::string& path, struct stat& info) {
  return statIn(kRoot, path, info, true);
}

int MemoryFileSystem::lstat(const std::string& path, struct stat& info) {
  return statIn(kRoot, path, info, false);
}

int MemoryFileSystem::statAt(int directoryFd, const std::string& name, struct stat& info,
                             int flags) {
  Inode folder = 0;
  // The descriptor must be an open folder even when the name is absolute and the walk starts over
  // at the root.
  if (const int r = folderOf(directoryFd, folder); r < 0) return r;
  return statIn(folder, name, info, (flags & AT_SYMLINK_NOFOLLOW) == 0);
}

int MemoryFileSystem::readLink(const std::string& path, std::string& target) {
  // Cleared first, so the caller gets an empty string with every error.
  target.clear();
  Place place;
  if (const int r = walk(kRoot, path, false, place); r < 0) return r;
  if (place.node == 0) return -ENOENT;
  if (node(place.node).kind != Kind::link) return -EINVAL;
  target = node(place.node).bytes;
  return 0;
}

// Tests only that the path leads to something; the mode asked for is ignored, as permissions don't
// refuse calls here.
int MemoryFileSystem::access(const std::string& path, int) {
  struct stat info {};
  return statIn(kRoot, path, info, true);
}

int MemoryFileSystem::accessAt(int directoryFd, const std::string& name, int) {
  struct stat info {};
  // A last link is not followed, so a dangling one is found here, whereas access reports ENOENT
  // for it.
  return statAt(directoryFd, name, info, AT_SYMLINK_NOFOLLOW);
}

// Does the work of both rename and exchange. All refusals come before the first change, so a call
// that fails leaves the tree as it was. A link named last is moved itself, not its target.
int MemoryFileSystem::renameIn(Inode start, const std::string& from, const std::string& to,
                               bool exchange) {
  Place source;
  Place target;
  if (const int r = walk(start, from, false, source); r < 0) return r;
  if (source.node == 0) return -ENOENT;
  if (const int r = walk(start, to, false, target); r < 0) return r;
  if (exchange && target.node == 0) return -ENOENT;
  // "." and ".." are not entries in a folder's map, so there is no name to move or replace.
  if (source.name == "." || source.name == ".." || target.name == "." || target.name == "..") {
    return -EBUSY;
  }
  const Kind moving = node(source.node).kind;
  if (exchange) {
    node(source.folder).names[source.name] = target.node;
    node(target.folder).names[target.name] = source.node;
    // The folder that comes back in the exchange gets the source's folder as its parent; the one
    // moving out gets its own further down.
    if (node(target.node).kind == Kind::folder) node(target.node).parent = source.folder;
  } else {
    // Renaming something to itself succeeds and changes nothing. Without this, the name would be
    // dropped as the one to replace.
    if (source.node == target.node) return 0;
    if (target.node != 0) {
      const Kind replaced = node(target.node).kind;
      // A folder replaces only an empty folder, and a file or link only another that is no folder.
      if (moving == Kind::folder && replaced != Kind::folder) return -ENOTDIR;
      if (moving != Kind::folder && replaced == Kind::folder) return -EISDIR;
      if (replaced == Kind::folder && !node(target.node).names.empty()) return -ENOTEMPTY;
      // Goes through dropName so that the replaced node's link count falls. The moved node only
      // changes names, and its count stays.
      dropName(target.folder, target.name);
    }
    node(source.folder).names.erase(source.name);
    node(target.folder).names[target.name] = source.node;
  }
  // Shared by both cases; without it ".." inside the moved folder would still lead to the old
  // place.
  if (moving == Kind::folder) node(source.node).parent = target.folder;
  touch(node(source.folder));
  touch(node(target.folder));
  return 0;
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  return renameIn(kRoot, from, to, false);
}

int MemoryFileSystem::exchange(const std::string& a, const std::string& b) {
  return renameIn(kRoot, a, b, true);
}

int MemoryFileSystem::renameAt(int directoryFd, const std::string& from, const std::string& to) {
  Inode folder = 0;
  if (const int r = folderOf(directoryFd, folder); r < 0) return r;
  return renameIn(folder, from, to, false);
}

int MemoryFileSystem::exchangeAt(int directoryFd, const std::string& a, const std::string& b) {
  Inode folder = 0;
  if (const int r = folderOf(directoryFd, folder); r < 0) return r;
  return renameIn(folder, a, b, true);
}

int MemoryFileSystem::unlinkIn(Inode start, const std::string& path) {
  Place place;
  if (const int r = walk(start, path, false, place); r < 0) return r;
  if (place.node == 0) return -ENOENT;
  // Only files and links can be removed by this call; even an empty folder is refused.
  if (node(place.node).kind == Kind::folder) return -EISDIR;
  dropName(place.folder, place.name);
  return 0;
}

int MemoryFileSystem::unlink(const std::string& path) {
  return unlinkIn(kRoot, path);
}

int MemoryFileSystem::unlinkAt(int directoryFd, const std::string& name) {
  Inode folder = 0;
  if (const int r = folderOf(directoryFd, folder); r < 0) return r;
  return unlinkIn(folder, name);
}

int MemoryFileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  Place place;
  // A link to a folder is followed and the target's names are listed.
  if (const int r = walk(kRoot, path, true, place); r < 0) return r;
  if (place.node == 0) return -ENOENT;
  if (node(place.node).kind != Kind::folder) return -ENOTDIR;
  names.reserve(node(place.node).names.size());
  // Names come in the map's byte order, without "." and "..", which are not stored.
  for (const auto& entry : node(place.node).names) names.push_back(entry.first);
  return 0;
}

int MemoryFileSystem::listDirectoryAt(int directoryFd, platform::DirectoryListing& entries) {
  entries.clear();
  Inode folder = 0;
  if (const int r = folderOf(directoryFd, folder); r < 0) return r;
  for (const auto& [name, inode] : node(folder).names) {
    const Kind kind = node(inode).kind;
    // A link is reported as a link, whatever it points to, so a caller can tell the kinds apart
    // without a stat for each name.
    entries.add(name, static_cast<unsigned char>(kind == Kind::folder ? DT_DIR
                                                 : kind == Kind::link ? DT_LNK
                                                                      : DT_REG));
  }
  return 0;
}

}  // namespace jarvok::testing
