// The names of a folder held open, each with its kind, found without regard to letter case.
//
// A listing is read at its first lookup and read again only when a name is not in it and the
// folder's change time has moved since it was read, so a run that looks up many names in one
// folder, present or not, lists it once (and again only after the folder changed). The kinds are
// those the listing gives (DT_REG, DT_LNK, ...), so a caller can tell a regular file from anything
// else without opening it. Every system call goes through the given FileSystem.
//
// A listing is kept compactly, as it may hold every message of a large host: all names one after
// another in one string, in the order of their slots, and a table at most half full whose slots
// hold each name's place, length and kind with part of its hash, so a lookup reads one slot (or
// the few after it) and the bytes of the names it compares: about two cache lines. Names numbered
// one after another (a last run of digits) take neighbouring slots, eight to a cache line, and so
// neighbouring bytes: a walk over numbered names mostly reads lines it has just read. Names are
// folded to upper case as they are hashed and compared, eight bytes at a time, never stored
// folded; a name equal to the one looked up byte for byte ends the lookup at once.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace jarvok {

class FolderListing {
 public:
  // An entry of the listing: its name and kind. The name is a view of the listing's own copy,
  // valid until the folder is listed again.
  struct Entry {
    std::string_view name;
    unsigned char kind = 0;
  };

  // The entry of the folder open as `folderFd` named `name`, or else the lowest in byte order of
  // those whose names equal it but for ASCII letter case; empty when there is none. Lists the
  // folder at the first lookup, and again when none is found and the folder changed since it was
  // listed. `error` gets the -errno of a listing or status call that failed (nothing is given
  // then), else 0.
  std::optional<Entry> find(platform::FileSystem& fs, int folderFd, std::string_view name,
                            int& error);
  // Every entry of the listing as it stands whose name equals `name` but for letter case: the
  // exact name first, then the others in byte order. No system call.
  void findAll(std::string_view name, std::vector<Entry>& found) const;
  // True when the folder changed since it was listed (one status call); a listing that was never
  // read counts as changed. The next lookup lists it again then.
  bool changedSinceListed(platform::FileSystem& fs, int folderFd);
  // How many times the folder was listed.
  int listings() const { return listings_; }

  // A name made ready for lookups: its bytes as words, as given and folded, and its hash.
  struct Key;

 private:
  int list(platform::FileSystem& fs, int folderFd);
  // Takes over the names the file system gave and makes the table; the listing is left empty.
  void takeIn(platform::DirectoryListing& listed);
  // A slot of the table; a length of 0 marks an empty one (no listed name is empty).
  struct Slot {
    std::uint32_t offset = 0;  // the name is names_[offset, offset + length)
    std::uint16_t check = 0;   // the hash's top 16 bits and lane, compared before the name itself
    std::uint8_t length = 0;
    unsigned char kind = 0;
  };
  Entry entry(const Slot& slot) const;
  // The slot of the preferred entry as find gives it, or null, with no system call; `exact` when
  // its name is the key's byte for byte.
  const Slot* lookUp(const Key& key, bool& exact) const;
  // Calls `match(slot, exact)` for the slot of every entry equal to the key's name but for letter
  // case, `exact` when it is equal byte for byte, until a call gives true.
  template <typename Match>
  void forEachMatch(const Key& key, Match match) const;

  std::string names_;
  std::vector<Slot> slots_;  // open addressing over the names folded; a power of two long
  // The slot of the last name found byte for byte, or null: a name looked up over and over (the
  // index's) is found again by one comparison, as no other entry can be preferred to it.
  const Slot* lastExact_ = nullptr;
  struct timespec changed_ {};  // the folder's change time before it was listed
  bool listed_ = false;
  bool stale_ = false;  // the folder changed since it was listed: list again at the next lookup
  int listings_ = 0;
};

}  // namespace jarvok
