#include "runtime/folder_listing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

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

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

const platform::DirectoryEntry* FolderListing::find(platform::FileSystem& fs, int folderFd,
                                                    std::string_view name, int& error) {
  error = 0;
  if (!listed_ || stale_) {
    if ((error = list(fs, folderFd)) < 0) return nullptr;
  } else if (lastFound_ != nullptr && name == lastName_) {
    return lastFound_;
  }
  const platform::DirectoryEntry* found = lookUp(name);
  if (found == nullptr && changedSinceListed(fs, folderFd)) {
    if ((error = list(fs, folderFd)) < 0) return nullptr;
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

// The change time is taken before the listing, so a change made while it is read moves it.
int FolderListing::list(platform::FileSystem& fs, int folderFd) {
  listed_ = false;
  lastFound_ = nullptr;
  entries_.clear();
  slots_.clear();
  struct stat status {};
  if (const int r = fs.fstat(folderFd, status); r < 0) return r;
  if (const int r = fs.listDirectoryAt(folderFd, entries_); r < 0) return r;
  ++listings_;
  changed_ = status.st_ctim;
  folded_.clear();
  foldedStarts_.assign(1, 0);
  for (const platform::DirectoryEntry& entry : entries_) {
    const std::size_t start = folded_.size();
    folded_.resize(start + entry.name.size());
    foldInto(entry.name, folded_.data() + start);
    foldedStarts_.push_back(static_cast<std::uint32_t>(folded_.size()));
  }
  std::size_t size = 16;
  while (size < 4 * entries_.size()) size *= 2;
  slots_.assign(size, Slot{});
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::uint32_t hash =
        hashOf(folded_.data() + foldedStarts_[i], foldedStarts_[i + 1] - foldedStarts_[i]);
    std::size_t slot = hash & (size - 1);
    while (slots_[slot].entry != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = {static_cast<std::uint32_t>(i + 1), hash};
  }
  listed_ = true;
  stale_ = false;
  return 0;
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
    const std::size_t start = foldedStarts_[i];
    if (foldedStarts_[i + 1] - start == name.size() &&
        std::memcmp(folded_.data() + start, folded.data(), name.size()) == 0) {
      match(i);
    }
  }
}

const platform::DirectoryEntry* FolderListing::lookUp(std::string_view name) const {
  const platform::DirectoryEntry* best = nullptr;
  forEachMatch(name, [&](std::size_t i) {
    const platform::DirectoryEntry& entry = entries_[i];
    if (best == nullptr || best->name != name) {
      if (entry.name == name || best == nullptr || entry.name < best->name) best = &entry;
    }
  });
  return best;
}

void FolderListing::findAll(std::string_view name,
                            std::vector<const platform::DirectoryEntry*>& found) const {
  found.clear();
  forEachMatch(name, [&](std::size_t i) { found.push_back(&entries_[i]); });
  // The exact name first, then the others in byte order.
  std::sort(found.begin(), found.end(),
            [name](const platform::DirectoryEntry* a, const platform::DirectoryEntry* b) {
              const bool aExact = a->name == name;
              const bool bExact = b->name == name;
              if (aExact != bExact) return aExact;
              return a->name < b->name;
            });
}

}  // namespace jarvok
