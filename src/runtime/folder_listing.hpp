// The names of a folder held open, each with its kind, found without regard to letter case.
//
// A listing is read at its first lookup and read again only when a name is not in it and the
// folder's change time has moved since it was read, so a run that looks up many names in one
// folder, present or not, lists it once (and again only after the folder changed). The kinds are
// those the listing gives (DT_REG, DT_LNK, ...), so a caller can tell a regular file from anything
// else without opening it. Every system call goes through the given FileSystem.
//
// A listing is kept compactly, as it may hold every message of a large host: all names one after
// another in one string, a small record for each, and a table of the records' indexes at most
// half full. Names are folded to upper case as they are hashed and compared, never stored
// folded. The entries the file system gives are released as soon as they are taken in.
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

 private:
  int list(platform::FileSystem& fs, int folderFd);
  // Takes in the entries the file system gave, then releases them.
  void takeIn(std::vector<platform::DirectoryEntry>& listed);
  // The preferred entry as find gives it, with no system call.
  std::optional<Entry> lookUp(std::string_view name) const;
  // Calls `match` with the index of every entry equal to `name` but for letter case.
  template <typename Match>
  void forEachMatch(std::string_view name, Match match) const;
  Entry entry(std::size_t i) const;

  // Entry i's name is names_[offset, offset + length).
  struct Named {
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    unsigned char kind = 0;
  };
  std::string names_;
  std::vector<Named> named_;
  // Open addressing over the names folded, at most half full: an entry's index + 1 (0 for an
  // empty slot) and the hash of its folded name, compared before the name itself.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t hash = 0;
  };
  std::vector<Slot> slots_;
  // The last name looked up and what it found, for a folder in which one name is looked up over
  // and over (the index's): the same name is found again without a lookup until the next listing.
  std::string lastName_;
  std::optional<Entry> lastFound_;
  struct timespec changed_ {};  // the folder's change time before it was listed
  bool listed_ = false;
  bool stale_ = false;  // the folder changed since it was listed: list again at the next lookup
  int listings_ = 0;
};

}  // namespace jarvok
