// DOS paths on a POSIX file system.
//
// `\` and `/` both separate components. A drive letter "X:" maps to the directory that the drive
// table names for it (filled from JARVOK_DRIVE_X, the stand-in for the DOS drive table); an
// unmapped drive raises kDeviceUnavailable. "X:NAME" and "X:\NAME" both start at the drive's
// directory. A path without a drive is relative to the current directory, or to "/" when it begins
// with a separator. Empty components are skipped; "." and ".." keep their usual meaning, except
// that a drive's root has no parent: a ".." that would climb above it raises kPathNotFound, so a
// path on a drive never leaves the drive's directory.
//
// Each component is looked up in its directory exactly first, then without regard to letter case
// (ASCII letters only; of several such names the lowest in byte order wins, so the choice does not
// depend on the directory's order). A final component that does not exist keeps its name as
// given, so a created file is named as written; a missing directory on the way raises
// kPathNotFound, as does a component on the way that is not a directory. A name holding a byte DOS
// forbids (control bytes, < > | " * ?, a colon other than the drive's) raises kBadFileName; an
// empty path, or one that names no file (it ends in a separator, or is a drive alone), raises
// kBadFileNumber. No 8.3 truncation, no upper-casing: names are used as given.
//
// Cost: the whole exact path is tried with one stat first, and directories are listed only when
// it does not exist, so opening an existing file in a large directory never reads that directory.
// exactHostPath gives that exact form without any lookup, for a caller that tries it itself.
// Every system access goes through the given FileSystem.
#pragma once

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace jarvok::platform {

class DriveTable {
 public:
  // Reads JARVOK_DRIVE_A .. JARVOK_DRIVE_Z; called once by main, the only environment read. An
  // empty value leaves the drive unmapped.
  static DriveTable fromEnvironment();
  // Maps a drive letter (either case) to a host directory; an empty directory unmaps it.
  void map(char drive, std::string directory);
  // The directory mapped for a drive letter (either case), or null.
  const std::string* rootFor(char drive) const;

 private:
  std::array<std::optional<std::string>, 26> roots_;
};

// A DOS path resolved to a host path, with what stat said about the file there.
struct LocatedPath {
  std::string hostPath;
  bool exists = false;
  struct stat status {};  // valid when `exists`
};

// Resolves a DOS path as described above. Raises kBadFileNumber, kBadFileName, kDeviceUnavailable
// or kPathNotFound as above; a lookup on the way that fails otherwise (a directory that may not be
// searched, say) raises its mapped failure.
LocatedPath locateDosPath(FileSystem& fs, const DriveTable& drives, std::string_view dosPath);

// The host path of a DOS path with every component taken exactly as written: the name the lookup
// tries first. Raises kBadFileNumber, kBadFileName, kDeviceUnavailable or kPathNotFound (a ".."
// above a drive's root) as locateDosPath does; makes no system call.
std::string exactHostPath(const DriveTable& drives, std::string_view dosPath);

// exactHostPath for a run of paths that share a few directories, as the walk's opens of index
// records and bodies do: the exact host form of each path's directory (all but its final name)
// is kept for the last kExactDirectories directories, so a path whose final name is a plain name
// (not empty, not "." or "..", no byte DOS forbids) in a kept directory is formed by appending
// that name, with no parse of the whole path. Gives what exactHostPath gives and raises as it
// does. The drive table must stay as it was for the cache's life.
class ExactPathCache {
 public:
  static constexpr std::size_t kExactDirectories = 4;
  // The host path; valid until the next call.
  const std::string& hostPath(const DriveTable& drives, std::string_view dosPath);

 private:
  struct Directory {
    std::string dosDirectory;   // through its last separator ("" for the current directory)
    std::string hostDirectory;  // what a final name is appended to
  };
  std::array<Directory, kExactDirectories> directories_;
  std::size_t kept_ = 0;
  std::size_t nextReplaced_ = 0;
  std::string path_;
};

// Splits a DOS path at its last separator into its directory (through that separator; empty for
// the current directory) and its final name. True when the name is plain: not empty, not "." or
// "..", and without a byte DOS forbids. Makes no system call and raises nothing.
bool splitFinalName(std::string_view dosPath, std::string_view& directory, std::string_view& name);

// True when `name` is a plain final name as splitFinalName tells it: not empty, not "." or "..",
// with no separator and no byte DOS forbids.
bool isPlainName(std::string_view name);

// True when two names are equal without regard to ASCII letter case.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace jarvok::platform
