#include "runtime/folder_listing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace jarvok {

namespace {

constexpr std::array<char, 256> kFolded = [] {
  std::array<char, 256> folded{};
  for (std::size_t b = 0; b < folded.size(); ++b) {
    folded[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  }
  return folded;
}();

// The longest name a folder holds; a longer one is in none.
constexpr std::size_t kMaxName = 255;

void foldInto(std::string_view name, char* into) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    into[i] = kFolded[static_cast<unsigned char>(name[i])];
  }
}

// A hash of a folded name: eight bytes at a time, then the bytes left one by one.
std::uint32_t hashOf(const char* bytes, std::size_t size) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = 0x243F6A8885A308D3u ^ size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    hash = (hash ^ word) * kMultiplier;
  }
  for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * kMultiplier;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// True when `name` folded is `folded` (both `size` bytes).
bool sameFolded(const char* name, const char* folded, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (kFolded[static_cast<unsigned char>(name[i])] != folded[i]) return false;
  }
  return true;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::optional<FolderListing::Entry> FolderListing::find(platform::FileSystem& fs, int folderFd,
                                                        std::string_view name, int& error) {
  error = 0;
  if (!listed_ || stale_) {
    if ((error = list(fs, folderFd)) < 0) return std::nullopt;
  } else if (lastFound_ && name == lastName_) {
    return lastFound_;
  }
  std::optional<Entry> found = lookUp(name);
  if (!found && changedSinceListed(fs, folderFd)) {
    if ((error = list(fs, folderFd)) < 0) return std::nullopt;
    found = lookUp(name);
  }
  lastName_.assign(name);
  lastFound_ = found;
  return found;
}

bool FolderListing::changedSinceListed(platform::FileSystem& fs, int folderFd) {
  if (!listed_ || stale_) return true;
  struct stat status {};
  if (fs.fstat(folderFd, status) < 0 || !sameTime(status.st_ctim, changed_)) stale_ = true;
  return stale_;
}

// The change time is taken before the listing, so a change made while it is read moves it. The
// listing before is released first, so that two are never held at once.
int FolderListing::list(platform::FileSystem& fs, int folderFd) {
  listed_ = false;
  lastFound_.reset();
  names_ = std::string();
  named_ = std::vector<Named>();
  slots_ = std::vector<Slot>();
  struct stat status {};
  if (const int r = fs.fstat(folderFd, status); r < 0) return r;
  std::vector<platform::DirectoryEntry> listed;
  if (const int r = fs.listDirectoryAt(folderFd, listed); r < 0) return r;
  ++listings_;
  changed_ = status.st_ctim;
  takeIn(listed);
  listed_ = true;
  stale_ = false;
  return 0;
}

// A name longer than any a folder holds is left out: no lookup could find it.
void FolderListing::takeIn(std::vector<platform::DirectoryEntry>& listed) {
  std::size_t bytes = 0;
  std::size_t count = 0;
  for (const platform::DirectoryEntry& e : listed) {
    if (e.name.size() > kMaxName) continue;
    bytes += e.name.size();
    ++count;
  }
  if (bytes > std::numeric_limits<std::uint32_t>::max() ||
      count >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("folder listing too large");
  }
  names_.reserve(bytes);
  named_.reserve(count);
  for (const platform::DirectoryEntry& e : listed) {
    if (e.name.size() > kMaxName) continue;
    named_.push_back({static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint16_t>(e.name.size()), e.kind});
    names_.append(e.name);
  }
  std::vector<platform::DirectoryEntry>().swap(listed);

  std::size_t size = 16;
  while (size < 2 * named_.size()) size *= 2;
  slots_.assign(size, Slot{});
  std::array<char, kMaxName> folded;
  for (std::size_t i = 0; i < named_.size(); ++i) {
    const Named& n = named_[i];
    foldInto(std::string_view(names_.data() + n.offset, n.length), folded.data());
    const std::uint32_t hash = hashOf(folded.data(), n.length);
    std::size_t slot = hash & (size - 1);
    while (slots_[slot].entry != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = {static_cast<std::uint32_t>(i + 1), hash};
  }
}

FolderListing::Entry FolderListing::entry(std::size_t i) const {
  const Named& n = named_[i];
  return {std::string_view(names_.data() + n.offset, n.length), n.kind};
}

template <typename Match>
void FolderListing::forEachMatch(std::string_view name, Match match) const {
  if (slots_.empty() || name.size() > kMaxName) return;
  std::array<char, kMaxName> folded;
  foldInto(name, folded.data());
  const std::uint32_t hash = hashOf(folded.data(), name.size());
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot].entry != 0; slot = (slot + 1) & mask) {
    if (slots_[slot].hash != hash) continue;
    const std::size_t i = slots_[slot].entry - 1;
    const Named& n = named_[i];
    if (n.length == name.size() && sameFolded(names_.data() + n.offset, folded.data(), n.length)) {
      match(i);
    }
  }
}

std::optional<FolderListing::Entry> FolderListing::lookUp(std::string_view name) const {
  std::optional<Entry> best;
  forEachMatch(name, [&](std::size_t i) {
    const Entry candidate = entry(i);
    if (!best || best->name != name) {
      if (candidate.name == name || !best || candidate.name < best->name) best = candidate;
    }
  });
  return best;
}

void FolderListing::findAll(std::string_view name, std::vector<Entry>& found) const {
  found.clear();
  forEachMatch(name, [&](std::size_t i) { found.push_back(entry(i)); });
  // The exact name first, then the others in byte order.
  std::sort(found.begin(), found.end(), [name](const Entry& a, const Entry& b) {
    const bool aExact = a.name == name;
    const bool bExact = b.name == name;
    if (aExact != bExact) return aExact;
    return a.name < b.name;
  });
}

}  // namespace jarvok
