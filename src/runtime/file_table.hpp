// The run's numbered files: the table, opening and closing.
//
// A `FileTable` is the run's set of open files, each known by a small number (1 to 255) while
// open (the system uses 1 for the parameter file, the stop list and the message index, 2 for a
// message body and 5 for the report). Files are named by DOS paths (platform/dos_path.hpp) and
// reached only through a `platform::FileSystem`, so tests can inject a fault at any call. What is
// done with an open file is in the modules beside this one: text_files.hpp (lines and items),
// direct_files.hpp (records and bytes), replace_file.hpp (deleting and replacing a file whole).
// Only regular files are used, and no open ever blocks on anything else.
//
// Open modes:
//   input   read only; position at the start
//   output  created, or emptied even if nothing is written
//   append  created, or kept; position at the first byte 26 within the last 128 bytes, else the
//           end (with `appendAtEnd`, always the true end at the moment of each write). Lines are
//           written from there on over what stood there; the file is never shortened.
//   random  created empty, or kept; read and written by record of `recordLength` bytes (0 means
//           128)
//   binary  created empty, or kept; read from the start
//
// How an open looks:
//   readOnly       an existing file for reading only, never created (openFileIfExists reports a
//                  missing one as absent). Every index record and message body is opened so. A
//                  plain final name is found in the listing of its directory
//                  (folder_listing.hpp), which is held open from the first such open until the
//                  table is gone and listed again only when it changed: the exact name first,
//                  else one that differs in letter case; a name not listed in a directory that did
//                  not change is looked at once by its exact name. The listing's kind decides the
//                  open: a regular file is opened in the held directory without following a link,
//                  a link through an O_PATH descriptor (the regular file it names reopened as
//                  that very file), anything else refused (kPathFileAccessError) without being
//                  opened for reading. A directory that cannot be held or listed is walked by
//                  path, each time: the exact path opened at once, without blocking, and the kind
//                  told from the descriptor, anything else closed unread.
//   kindFromRead   (binary mode, with readOnly) no status call at all unless a file is open for
//                  output or append: readWholeFile (direct_files.hpp) tells the kind and length
//                  from its one read
//   any other      the path looked up and the file's kind checked before the open
//
// An open raises, before anything is created or emptied:
//   kBadFileNumber         an empty path, or one that names no file (platform/dos_path.hpp)
//   kBadFileMode           `readOnly` with output
//   kFileNotFound          a missing file in input mode or with `readOnly`
//   kFileAlreadyOpen       a file number in use; a file open for output or append, or a file that
//                          is open opened for output or append (the same file is known by device
//                          and inode, whatever path named it)
//   kBadFileName           a name DOS forbids
//   kDeviceUnavailable     a drive not mapped
//   kPathFileAccessError   a directory, FIFO, device or socket; a read-only file (no write bit at
//                          all, the DOS sense, or no write permission) opened for writing, which
//                          is left untouched
//   kPathNotFound          a missing directory on the way, in every mode
//   kIllegalFunctionCall   random mode with a record length below 0 or above 32,767
// Every operation on an open number raises kBadFileNumber when it is not open and kBadFileMode
// when it does not fit the file's mode (writing to a `readOnly` file among them).
//
// Files are closed by closeFile / closeAll (a failing close raises kDeviceIoError; the number is
// free again either way) and by the table's destructor.
//
// The file a failure concerns: an open keeps the role it was given (OpenOptions::role) and its
// DOS path with the number, from the moment the open begins; every operation on a number, and
// every operation by path (deleting, replacing, a status by path), makes that file the table's
// file in use, and fileInUse() tells it. So a failure raised while the table works on a file
// is told with that file's role and path, whichever caller started the work, also after the
// file was closed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_in_use.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "runtime/folder_listing.hpp"

namespace jarvok {

inline constexpr int kFileConfig = 1;  // the parameter file and the stop list
inline constexpr int kFileIndex = 1;   // the message index (never open with either of them)
inline constexpr int kFileBody = 2;    // a message body
inline constexpr int kFileReport = 5;  // the report

enum class OpenMode { input, output, append, random, binary };

struct OpenOptions {
  int recordLength = 0;       // random mode
  bool readOnly = false;      // existing file, read only, never created
  bool appendAtEnd = false;   // append mode: every write goes to the end the file has then
  bool kindFromRead = false;  // readOnly binary mode: kind and length told by readWholeFile
  // A symbolic link at the path itself is refused (kBadFileName, or kPathFileAccessError for one to
  // a directory): nothing is opened, created or emptied through it.
  bool noFollow = false;
  // Random and append mode: an existing file only, never created. It is opened at once by its
  // exact name (the lookup that ignores letter case only when nothing has that name), through
  // the held descriptor of its directory, with no status call before the open; its kind is told
  // by the open descriptor (kPathFileAccessError).
  bool existingOnly = false;
  // Output and append mode: the file is written only when the open descriptor shows a regular
  // file with one link (or none: removed since the open), owned by this process's effective
  // user (else kPathFileAccessError, nothing written). It is opened without being emptied; output
  // mode creates a missing file only where nothing is (never through a name put there meanwhile)
  // and empties an existing one only after the check.
  bool ownFileOnly = false;
  // What the file is to the host (base/file_in_use.hpp); a failure on it is told with it.
  std::string_view role{};
};

class FileTable {
 public:
  FileTable(platform::FileSystem& fs, const platform::DriveTable& drives);
  ~FileTable();  // closes every file, ignoring errors
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  platform::FileSystem& fileSystem() { return fs_; }
  const platform::DriveTable& drives() const { return drives_; }

  struct OpenState;
  struct OpenFile;
  // The open file with this number, which becomes the file in use; raises kBadFileNumber when it is
  // not open.
  OpenFile& file(int number);
  // Used by the modules of the file layer (runtime/open_file.hpp). install raises
  // kFileAlreadyOpen for a number in use; release frees a number (one not open is left as it is).
  // Neither allocates once the number has been used, nor touches the name kept with the number.
  OpenFile* slot(int number);
  void install(int number, const OpenState& state);
  void release(int number);

  // The file the table's last operation was on: the role and DOS path it was opened (or named)
  // with; an empty role and path before the first, and after forgetFileInUse.
  FileInUse fileInUse() const;
  void forgetFileInUse() { inUseNumber_ = kNoFileInUse; }
  // Used by the modules of the file layer. An open names its number before it begins (the
  // name stays with the number after a close, until the number's next open); an operation by
  // path names the path, with the role of the file last opened by that path or the role given.
  // A number named with the path it had keeps what was found for the path (folderOfPath).
  void nameFile(int number, std::string_view role, std::string_view dosPath);
  void namePath(std::string_view dosPath);
  void namePath(std::string_view role, std::string_view dosPath);
  // The file in use as a number (kept across a step that must not change it, see
  // scoped_close.hpp), and set back.
  int fileInUseNumber() const { return inUseNumber_; }
  void restoreFileInUse(int number) { inUseNumber_ = number; }
  // The numbers of the open files, lowest first.
  const std::vector<int>& openNumbers() const { return inUse_; }
  // True when the file with this identity (device and inode) is open under some number: in any
  // mode when `anyMode` (a file opened without a status call is then given one), else for
  // output or append.
  bool holdsOpen(const struct stat& status, bool anyMode);
  // True when some file is open for output or append.
  bool anyOpenForWriting() const;
  // A host directory held for the table's life (opened with O_PATH), with its listing.
  struct HeldFolder {
    std::string hostPath;
    int fd = -1;
    FolderListing listing;
    std::vector<FolderListing::Entry> found;  // the last lookup's entries
  };
  // The folder at `hostPath`, opened at its first request; null when it cannot be opened
  // (nothing is held then, and a later request tries again), with the open's -errno in `error`
  // where given.
  HeldFolder* heldFolder(std::string_view hostPath, int* error = nullptr);
  // The folder held for a DOS directory (through its last separator) that named it before, or
  // null; and the naming noted.
  HeldFolder* heldFolderNamed(std::string_view dosDirectory);
  void nameHeldFolder(std::string_view dosDirectory, HeldFolder& folder);
  // When `dosPath` is a plain final name (platform::splitFinalName) in a DOS directory that named
  // a held folder before, that folder (as heldFolderNamed gives it), with the name in `name`;
  // else null. Found without splitting the path: no byte of the directory is looked at but to
  // compare it, and no system call is made.
  HeldFolder* heldFolderOfName(std::string_view dosPath, std::string_view& name);
  // The held folder the path the number was last named with (nameFile) was found to name a final
  // name in, with that name; null before it was (notePathFolder). A DOS directory names the same
  // folder for the table's life, so a number opened again and again by one path (the index's)
  // needs no look at its path.
  HeldFolder* folderOfPath(int number, std::string_view& name) const;
  void notePathFolder(int number, HeldFolder& folder, std::string_view name);
  // The descriptor of heldFolder(hostPath), or -1.
  int heldDirectory(std::string_view hostPath);
  // The number of directories held.
  std::size_t heldDirectoryCount() const { return directories_.size(); }
  // This process's effective user, as it is at the first call (a run takes on its user before
  // it opens any file); asked of the system once.
  uid_t effectiveUser();
  // The exact host path of a DOS path (platform::exactHostPath), through the table's cache of
  // the directories it has named; valid until the next call.
  const std::string& exactHostPath(std::string_view dosPath) {
    return exactPaths_.hostPath(drives_, dosPath);
  }
  // Noted by a read that found its bytes not yet in memory and waited for the disk; taken (and
  // cleared) by the walk, which then hints at the files it will read next.
  void noteReadWaited() { readWaited_ = true; }
  bool takeReadWaited() { return std::exchange(readWaited_, false); }
  // Asked by the walk before the body reads that are to tell whether they would wait: the next
  // whole read (readWholeFile) takes the request (and clears it) and is tried without waiting
  // first. Every other read simply waits, as a read without waiting costs more when the bytes are
  // in memory.
  void tryNextReadWithoutWaiting() { tryWithoutWaiting_ = true; }
  bool takeTryWithoutWaiting() { return std::exchange(tryWithoutWaiting_, false); }

 private:
  platform::FileSystem& fs_;
  const platform::DriveTable& drives_;
  // Indexed by file number; a number's slot is made at its first open and reused after it is
  // closed, so opening allocates nothing. A slot with no descriptor is not open.
  std::vector<std::unique_ptr<OpenFile>> files_;
  std::vector<int> inUse_;  // the numbers open, lowest first
  // The file in use: a file number, kPathNamed for the record of a file named by path alone
  // (record 0, which no number reaches), or kNoFileInUse.
  static constexpr int kNoFileInUse = -1;
  static constexpr int kPathNamed = 0;
  int inUseNumber_ = kNoFileInUse;
  std::vector<HeldFolder> directories_;  // at most kHeldDirectories, so never moved
  // The DOS directories found to name a held folder, each once, the longest first.
  struct NamedFolder {
    std::string dosDirectory;
    HeldFolder* folder = nullptr;
  };
  std::vector<NamedFolder> namedFolders_;
  platform::ExactPathCache exactPaths_;
  bool readWaited_ = false;
  bool tryWithoutWaiting_ = false;
  std::optional<uid_t> effectiveUser_;
};

// Opens a file under a number. Raises as described above.
void openFile(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
              OpenOptions options = {});
// As openFile, but gives false (and opens nothing) when the file itself does not exist.
bool openFileIfExists(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                      OpenOptions options = {});
// Any mode. The file's length in bytes, every byte counted; for a file opened for reading only,
// the length its open found (no further system call).
std::int64_t fileLength(FileTable& table, int number);

// A file as one status call found it: its identity (device and inode), length and modification
// time. The same identity is the same file; all fields equal is the same file, not written since.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t length = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const struct stat& status);
// Any mode. The open file as its open found it (no system call).
FileIdentity identityAtOpen(FileTable& table, int number);
// Any mode. The open file as it is now (one status call).
FileIdentity identityNow(FileTable& table, int number);
// The identity and length of the file `dosPath` names now, or nothing when it names none: the
// exact path is looked at first (in the held descriptor of its directory, as a read-only open
// opens it), the lookup without regard to letter case only when nothing has that exact name. Raises
// for a path that cannot name a file (kBadFileNumber, kBadFileName, kDeviceUnavailable) and as
// a lookup does.
std::optional<FileIdentity> identityAtPath(FileTable& table, std::string_view dosPath);

// A hint that the regular file at the exact host path of `dosPath` will be read soon: it is
// opened read-only (not through a link, not waiting, never created), the system is advised to
// fetch its pages, and it is closed again; a name that is not a regular file is not opened.
// Nothing the run reads changes, and every failure is ignored.
void adviseFileAhead(FileTable& table, std::string_view dosPath) noexcept;

// Closes one file; a number (1 to 255) that is not open is ignored. A failing close raises
// kDeviceIoError.
void closeFile(FileTable& table, int number);
// Closes every open file, all of them even when one close fails (then raises kDeviceIoError).
void closeAll(FileTable& table);

}  // namespace jarvok
