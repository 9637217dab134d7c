// The names of a folder held open, each with its kind, found without regard to letter case.
//
// A listing is read at its first lookup and read again only when a name is not in it and the
// folder's change time has moved since it was read, so a run that looks up many names in one
// folder, present or not, lists it once (and again only after the folder changed). The kinds are
// those the listing gives (DT_REG, DT_LNK, ...), so a caller can tell a regular file from anything
// else without opening it. Every system call goes through the given FileSystem.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"

namespace jarvok {

class FolderListing {
 public:
  // The entry of the folder open as `folderFd` named `name`, or else the lowest in byte order of
  // those whose names equal it but for ASCII letter case; null when there is none. Lists the
  // folder at the first lookup, and again when none is found and the folder changed since it was
  // listed. `error` gets the -errno of a listing or status call that failed (null is given then),
  // else 0. The entry stays valid until the next listing.
  const platform::DirectoryEntry* find(platform::FileSystem& fs, int folderFd,
                                       std::string_view name, int& error);
  // Every entry of the listing as it stands whose name equals `name` but for letter case: the
  // exact name first, then the others in byte order. No system call.
  void findAll(std::string_view name, std::vector<const platform::DirectoryEntry*>& found) const;
  // True when the folder changed since it was listed (one status call); a listing that was never
  // read counts as changed. The next lookup lists it again then.
  bool changedSinceListed(platform::FileSystem& fs, int folderFd);
  // How many times the folder was listed.
  int listings() const { return listings_; }

 private:
  int list(platform::FileSystem& fs, int folderFd);
  // The preferred entry as find gives it, with no system call.
  const platform::DirectoryEntry* lookUp(std::string_view name) const;
  // Calls `match` with the index of every entry equal to `name` but for letter case.
  template <typename Match>
  void forEachMatch(std::string_view name, Match match) const;

  std::vector<platform::DirectoryEntry> entries_;
  // Every entry's name folded to upper case, one after another: entry i's from foldedStarts_[i]
  // to foldedStarts_[i + 1].
  std::string folded_;
  std::vector<std::uint32_t> foldedStarts_;
  // Open addressing over the folded names, at most a quarter full: an entry's index + 1 (0 for
  // an empty slot) and the hash of its folded name, compared before the name itself.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t hash = 0;
  };
  std::vector<Slot> slots_;
  // The last name looked up and what it found, for a folder in which one name is looked up over
  // and over (the index's): the same name is found again without a lookup until the next listing.
  std::string lastName_;
  const platform::DirectoryEntry* lastFound_ = nullptr;
  struct timespec changed_ {};  // the folder's change time before it was listed
  bool listed_ = false;
  bool stale_ = false;  // the folder changed since it was listed: list again at the next lookup
  int listings_ = 0;
};

}  // namespace jarvok
