#include "runtime/folder_listing.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace jarvok {

namespace {

// The longest name a folder holds; a longer one is in none.
constexpr std::size_t kMaxName = 255;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// Eight bytes with every ASCII lower-case letter made upper case, the other bytes as they are:
// a byte is a letter when, its high bit clear, adding 0x80 - 'a' sets that bit and adding
// 0x80 - 'z' - 1 does not (no sum carries into the next byte).
std::uint64_t foldWord(std::uint64_t word) {
  const std::uint64_t low = word & ~kHighBits;
  const std::uint64_t fromA = low + kOnes * (0x80 - 'a');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t lower = fromA & ~pastZ & ~word & kHighBits;
  return word ^ (lower >> 2);  // 0x80 >> 2 is the bit that tells 'a' from 'A'
}

std::uint64_t load8(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t load4(const char* at) {
  std::uint32_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The last `left` bytes (1 to 7) of the `size` bytes at `bytes` as a word (little-endian), its
// missing bytes zero; reads no byte outside the name.
std::uint64_t lastWord(const char* bytes, std::size_t size, std::size_t left) {
  if (size >= 8) return load8(bytes + size - 8) >> (8 * (8 - left));
  // A name shorter than a word, read in pieces that may overlap (the same bytes land on the same
  // places).
  if (left >= 4) return load4(bytes) | load4(bytes + left - 4) << (8 * (left - 4));
  const auto byte = [bytes](std::size_t at) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
  };
  return byte(0) | byte(left / 2) << (8 * (left / 2)) | byte(left - 1) << (8 * (left - 1));
}

// Calls `take` with each word of the `size` bytes at `bytes`: eight bytes at a time, then what is
// left; gives false as soon as a call does.
template <typename Take>
bool forEachWord(const char* bytes, std::size_t size, Take take) {
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    if (!take(at, load8(bytes + at))) return false;
  }
  return at == size || take(at, lastWord(bytes, size, size - at));
}

// The hash of a name's folded words and its length, its bits well mixed (the table takes the low
// ones, the slot's check the top ones).
class NameHash {
 public:
  explicit NameHash(std::size_t size) : hash_(0x243F6A8885A308D3u ^ size) {}
  void add(std::uint64_t folded) { hash_ = (hash_ ^ folded) * kMultiplier; }
  std::uint64_t value() const {
    std::uint64_t h = hash_ ^ (hash_ >> 33);
    h *= 0xFF51AFD7ED558CCDu;
    return h ^ (h >> 33);
  }

 private:
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash_;
};

// The bytes [from, to) of a word's eight (from <= to <= 8) as ones.
std::uint64_t byteMask(std::size_t from, std::size_t to) {
  const auto below = [](std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  };
  return below(to) & ~below(from);
}

// The hash of a name folded, its bytes [zeroFrom, zeroTo) taken as '0'.
std::uint64_t hashOf(std::string_view name, std::size_t zeroFrom = 0, std::size_t zeroTo = 0) {
  NameHash hash(name.size());
  forEachWord(name.data(), name.size(), [&](std::size_t at, std::uint64_t word) {
    const std::size_t from = std::clamp(zeroFrom, at, at + 8) - at;
    const std::size_t to = std::clamp(zeroTo, at, at + 8) - at;
    if (from < to) {
      const std::uint64_t zeros = byteMask(from, to);
      word = (word & ~zeros) | (kOnes * '0' & zeros);
    }
    hash.add(foldWord(word));
    return true;
  });
  return hash.value();
}

constexpr std::uint64_t kLanes = 8;  // slots a cache line holds

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where a name's search starts and what its slot's check holds. A name whose last run of digits
// gives a number (a message's body, numbered) is hashed with those digits as zeros and the number
// over eight, and goes to lane (number mod 8) of its line: names numbered one after another share
// lines, so a walk over them reads few lines. A name without digits is hashed whole.
struct Place {
  explicit Place(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0 && !isDigit(name[end - 1])) --end;
    if (end == 0) {
      hash = hashOf(name);
      return;
    }
    std::size_t begin = end;
    while (begin > 0 && isDigit(name[begin - 1])) --begin;
    std::uint64_t number = 0;  // wraps for a long run: only a hash
    for (std::size_t i = begin; i < end; ++i) {
      number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    NameHash mixed(0);
    mixed.add(hashOf(name, begin, end));
    mixed.add(number / kLanes);
    hash = mixed.value();
    lane = number % kLanes;
    numbered = true;
  }
  std::size_t start(std::size_t mask) const {
    return numbered ? ((hash & mask & ~(kLanes - 1)) | lane) : (hash & mask);
  }
  std::uint16_t check() const { return static_cast<std::uint16_t>((hash >> 48) ^ lane); }

  std::uint64_t hash = 0;
  std::uint64_t lane = 0;
  bool numbered = false;
};

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

struct FolderListing::Key {
  explicit Key(std::string_view n) : name(n), place(usable() ? n : std::string_view()) {}
  // False for a name no folder holds: empty, or longer than any.
  bool usable() const { return !name.empty() && name.size() <= kMaxName; }

  enum class Match { none, folded, exact };
  // How the `name.size()` bytes at `bytes` compare with the name.
  Match compare(const char* bytes) const {
    const std::size_t size = name.size();
    bool exact = true;
    const bool same = forEachWord(bytes, size, [&](std::size_t at, std::uint64_t word) {
      const std::uint64_t own =
          at + 8 <= size ? load8(name.data() + at) : lastWord(name.data(), size, size - at);
      if (word == own) return true;
      exact = false;
      return foldWord(word) == foldWord(own);
    });
    if (!same) return Match::none;
    return exact ? Match::exact : Match::folded;
  }

  std::string_view name;
  Place place;
};

std::optional<FolderListing::Entry> FolderListing::find(platform::FileSystem& fs, int folderFd,
                                                        std::string_view name, int& error) {
  error = 0;
  if (!listed_ || stale_) {
    if ((error = list(fs, folderFd)) < 0) return std::nullopt;
  } else if (lastExact_ != nullptr && entry(*lastExact_).name == name) {
    return entry(*lastExact_);
  }
  const Key key(name);
  bool exact = false;
  const Slot* found = lookUp(key, exact);
  if (found == nullptr && changedSinceListed(fs, folderFd)) {
    if ((error = list(fs, folderFd)) < 0) return std::nullopt;
    found = lookUp(key, exact);
  }
  if (found == nullptr) return std::nullopt;
  if (exact) lastExact_ = found;
  return entry(*found);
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
  lastExact_ = nullptr;
  names_ = std::string();
  slots_ = std::vector<Slot>();
  struct stat status {};
  if (const int r = fs.fstat(folderFd, status); r < 0) return r;
  platform::DirectoryListing listed;
  if (const int r = fs.listDirectoryAt(folderFd, listed); r < 0) return r;
  ++listings_;
  changed_ = status.st_ctim;
  takeIn(listed);
  listed_ = true;
  stale_ = false;
  return 0;
}

// A name longer than any a folder holds (or empty) gets no slot: no lookup could find it.
void FolderListing::takeIn(platform::DirectoryListing& listed) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::size_t length = listed.name(i).size();
    if (length != 0 && length <= kMaxName) ++count;
  }
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  slots_.assign(size, Slot{});
  const std::size_t mask = size - 1;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string_view name = listed.name(i);
    if (name.empty() || name.size() > kMaxName) continue;
    const Place place(name);
    std::size_t slot = place.start(mask);
    while (slots_[slot].length != 0) slot = (slot + 1) & mask;
    // Offsets fit: the file system's listing holds at most 4 GiB of names.
    slots_[slot] = {static_cast<std::uint32_t>(listed.nameOffset(i)), place.check(),
                    static_cast<std::uint8_t>(name.size()), listed.kind(i)};
    bytes += name.size();
  }
  // The names laid out in the slots' order, so that neighbouring slots' names are neighbours too.
  names_.reserve(bytes);
  const std::string& given = listed.names();
  for (Slot& slot : slots_) {
    if (slot.length == 0) continue;
    const std::size_t offset = names_.size();
    names_.append(given, slot.offset, slot.length);
    slot.offset = static_cast<std::uint32_t>(offset);
  }
  listed.takeNames();
}

FolderListing::Entry FolderListing::entry(const Slot& slot) const {
  return {std::string_view(names_.data() + slot.offset, slot.length), slot.kind};
}

template <typename Match>
void FolderListing::forEachMatch(const Key& key, Match match) const {
  if (slots_.empty() || !key.usable()) return;
  const std::uint16_t check = key.place.check();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key.place.start(mask); slots_[i].length != 0; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.check != check || slot.length != key.name.size()) continue;
    const Key::Match how = key.compare(names_.data() + slot.offset);
    if (how != Key::Match::none && match(slot, how == Key::Match::exact)) return;
  }
}

// The exact name ends the search: a folder holds a name once.
const FolderListing::Slot* FolderListing::lookUp(const Key& key, bool& exact) const {
  const Slot* best = nullptr;
  exact = false;
  forEachMatch(key, [&](const Slot& candidate, bool same) {
    if (same || best == nullptr || entry(candidate).name < entry(*best).name) best = &candidate;
    exact = same;
    return same;
  });
  return best;
}

void FolderListing::findAll(std::string_view name, std::vector<Entry>& found) const {
  found.clear();
  forEachMatch(Key(name), [&](const Slot& candidate, bool) {
    found.push_back(entry(candidate));
    return false;
  });
  // The exact name first, then the others in byte order.
  std::sort(found.begin(), found.end(), [name](const Entry& a, const Entry& b) {
    const bool aExact = a.name == name;
    const bool bExact = b.name == name;
    if (aExact != bExact) return aExact;
    return a.name < b.name;
  });
}

}  // namespace jarvok
