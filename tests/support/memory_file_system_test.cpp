/*
 * Runs one script of file system calls twice, against a real temporary directory and against
 * MemoryFileSystem, and requires the two written records to be equal. Case holds the starting
 * folders, files and links together with the script; the first test builds them on both sides, and
 * Transcript turns the results into text and keeps the open descriptors by slot name. Paths in the
 * scripts are relative, because the real run happens with the temporary directory as the current
 * one. The last two tests check the memory side alone, for what the records leave out: descriptor
 * numbers, inode numbers and modification times.
 */
#include "support/memory_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

using platform::FileSystem;

// What a script of calls saw, written down so that two file systems can be compared: results and
// error numbers, bytes read, kinds and sizes, listings in byte order; never descriptor numbers,
// inode numbers or times, which differ between any two systems.
class Transcript {
 public:
  explicit Transcript(FileSystem& fs) : fs_(fs) {}
  FileSystem& fs() { return fs_; }

  // Takes the file system's convention: zero or more is a result, below zero is a negated errno.
  // So 10 is written as "10" and -ENOENT as "-ENOENT".
  void note(const std::string& what, long result) {
    text_ += what + " -> " +
             (result < 0 ? "-" + errorName(static_cast<int>(-result)) : std::to_string(result)) +
             "\n";
  }
  // Opens and keeps the descriptor under `slot`; notes whether it opened.
  int open(const std::string& slot, const std::string& path, int flags, mode_t mode = 0644) {
    const int fd = fs_.open(path, flags, mode);
    text_ += "open " + path + " -> " + (fd < 0 ? "-" + errorName(-fd) : "fd") + "\n";
    // A failed open leaves its slot unknown, so a later call on that slot goes out with descriptor
    // -1 and its error is recorded too.
    if (fd >= 0) fds_.push_back({slot, fd});
    return fd;
  }
  // Searches in opening order, so the first of two equal slot names would win.
  int fd(const std::string& slot) const {
    for (const auto& [name, fd] : fds_) {
      if (name == slot) return fd;
    }
    return -1;
  }
  void read(const std::string& slot, std::size_t count, off_t offset) {
    std::string buffer(count, '\0');
    const ssize_t n = fs_.pread(fd(slot), buffer.data(), count, offset);
    note("pread " + slot, n);
    // The buffer is count bytes long however few arrive; cutting it to n keeps its zero filling
    // out of the record.
    if (n > 0) text_ += "  bytes '" + buffer.substr(0, static_cast<std::size_t>(n)) + "'\n";
  }
  void write(const std::string& slot, const std::string& bytes, off_t offset) {
    note("pwrite " + slot, fs_.pwrite(fd(slot), bytes.data(), bytes.size(), offset));
  }
  // Slot names must be distinct within a script: one descriptor is closed, but all entries of that
  // name are dropped. The entry goes even when the close fails, which is what lets closeAll come
  // to an end.
  void close(const std::string& slot) {
    note("close " + slot, fs_.close(fd(slot)));
    std::erase_if(fds_, [&](const auto& entry) { return entry.first == slot; });
  }
  void status(const std::string& path, bool follow = true) {
    struct stat info {};
    const int r = follow ? fs_.stat(path, info) : fs_.lstat(path, info);
    note(std::string(follow ? "stat " : "lstat ") + path, r);
    if (r == 0) statusOf(info);
  }
  void statusOf(const struct stat& info) {
    const char* kind = S_ISDIR(info.st_mode)   ? "folder"
                       : S_ISLNK(info.st_mode) ? "link"
                       : S_ISREG(info.st_mode) ? "file"
                                               : "other";
    text_ += std::string("  ") + kind;
    // A folder's size depends on the real file system beneath it, so it would differ between the
    // runs. For a link the size is the length of its target text.
    if (!S_ISDIR(info.st_mode)) text_ += " size " + std::to_string(info.st_size);
    text_ += "\n";
  }
  void list(const std::string& path) {
    std::vector<std::string> names;
    note("list " + path, fs_.listDirectory(path, names));
    // Directories are read in no promised order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) text_ += "  " + name + "\n";
  }
  void linkText(const std::string& path) {
    std::string target;
    note("readLink " + path, fs_.readLink(path, target));
    if (!target.empty()) text_ += "  '" + target + "'\n";
  }
  void closeAll() {
    while (!fds_.empty()) close(fds_.back().first);
  }
  const std::string& text() const { return text_; }

 private:
  static std::string errorName(int error) {
    switch (error) {
      case ENOENT:
        return "ENOENT";
      case ENOTDIR:
        return "ENOTDIR";
      case EISDIR:
        return "EISDIR";
      case EEXIST:
        return "EEXIST";
      case ELOOP:
        return "ELOOP";
      case EINVAL:
        return "EINVAL";
      case EBADF:
        return "EBADF";
      // On Linux EAGAIN has the same value, so a second label for it would not compile.
      case EWOULDBLOCK:
        return "EWOULDBLOCK";
      case ENOTEMPTY:
        return "ENOTEMPTY";
      // An error without a name here is still compared, as its number.
      default:
        return std::to_string(error);
    }
  }

  // Held by reference, so the file system must outlive the transcript.
  FileSystem& fs_;
  std::vector<std::pair<std::string, int>> fds_;
  std::string text_;
};

using Script = std::function<void(Transcript&)>;

// The test makes folders first, then files, then links, each in list order, so a parent must stand
// before its child, as MAIL does before MAIL/SUB.
struct Case {
  const char* name;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> files;
  // The link's own path, then its target text. A relative target is resolved from the folder
  // holding the link, so "real.cfg" in STOP means STOP/real.cfg.
  std::vector<std::pair<std::string, std::string>> links;
  Script script;
};

const std::vector<Case>& cases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Case> all = {
      {"opens: creation, exclusive creation, truncation, kinds",
       {"MAIL"},
       {{"PARMS.KV", "KV_SIGN = N0CALL\r\n"}, {"MAIL/KV1.MSG", "body"}},
       {},
       [](Transcript& t) {
         t.open("new", "STOP.OUT", O_WRONLY | O_CREAT | O_TRUNC);
         t.write("new", "report", 0);
         // Writes beyond the end: six bytes of "report", a gap of four zero bytes, then "!" at
         // offset 10, giving size 11.
         t.write("new", "!", 10);
         t.close("new");
         t.status("STOP.OUT");
         t.open("again", "STOP.OUT", O_WRONLY | O_CREAT | O_EXCL);
         t.open("read", "STOP.OUT", O_RDONLY);
         // Three reads of the 11-byte file: 20 asked for gives 11, 4 at offset 2 gives "port", and
         // 4 at offset 30 gives 0, which is end of file and not an error.
         t.read("read", 20, 0);
         t.read("read", 4, 2);
         t.read("read", 4, 30);
         // The descriptor was opened for reading only, so the write must fail with EBADF and leave
         // the file alone.
         t.write("read", "x", 0);
         t.open("trunc", "STOP.OUT", O_RDWR | O_TRUNC);
         t.status("STOP.OUT");
         t.open("missing", "NOPE.TXT", O_RDONLY);
         t.open("through a file", "PARMS.KV/X", O_RDONLY);
         // A trailing slash demands a folder, so a plain file named this way gives ENOTDIR, while
         // "MAIL/" below opens.
         t.open("file as folder", "PARMS.KV/", O_RDONLY);
         t.open("folder", "MAIL", O_RDONLY | O_DIRECTORY);
         t.open("folder with slash", "MAIL/", O_RDONLY);
         t.open("folder for writing", "MAIL", O_RDWR);
         t.open("file as directory", "PARMS.KV", O_RDONLY | O_DIRECTORY);
         t.open("dots", "./MAIL/../MAIL//KV1.MSG", O_RDONLY);
         t.read("dots", 10, 0);
         // An O_PATH descriptor only marks a place in the tree; reading through it gives EBADF.
         t.open("path", "MAIL", O_PATH | O_DIRECTORY);
         t.read("path", 1, 0);
         t.closeAll();
       }},
      {"links: followed, not followed, read, refused",
       {"MAIL", "STOP"},
       {{"STOP/real.cfg", "0\r\nSPAM\r\n"}, {"MAIL/KV1.MSG", "body"}},
       {{"STOP/STOPLIST.CFG", "real.cfg"},
        {"ML", "MAIL"},
        {"GONE", "NOWHERE"},
        {"LOOP", "LOOP"},
        {"STOP/UP", "../MAIL/KV1.MSG"}},
       [](Transcript& t) {
         t.status("STOP/STOPLIST.CFG");
         // The pair tells link from target: following gives the 9 bytes of real.cfg, not following
         // gives a link of size 8, the length of "real.cfg".
         t.status("STOP/STOPLIST.CFG", false);
         t.linkText("STOP/STOPLIST.CFG");
         t.linkText("STOP/real.cfg");
         t.linkText("NOPE");
         t.status("ML/KV1.MSG");
         // The trailing slash makes even lstat follow the link, so this is a folder.
         t.status("ML/", false);
         t.status("STOP/UP");
         t.status("GONE");
         t.status("GONE", false);
         t.status("LOOP");
         t.status("LOOP/X");
         t.open("nofollow", "STOP/STOPLIST.CFG", O_RDONLY | O_NOFOLLOW);
         t.open("follow", "STOP/STOPLIST.CFG", O_RDONLY);
         t.read("follow", 64, 0);
         // O_CREAT with O_EXCL refuses any existing name, a dangling link included, with or
         // without O_NOFOLLOW. The status of NOWHERE afterwards shows that nothing was created
         // through the link.
         t.open("exclusive at a dangling link", "GONE", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
         t.open("exclusive, following", "GONE", O_WRONLY | O_CREAT | O_EXCL);
         t.status("NOWHERE");
         // Without O_EXCL the link is followed and its missing target is created, so NOWHERE
         // exists from here on.
         t.open("created through the link", "GONE", O_WRONLY | O_CREAT);
         t.status("NOWHERE");
         t.closeAll();
       }},
      {"names: rename, exchange, unlink, listings; an open file outlives its name",
       {"MAIL", "EMPTY"},
       {{"A.CFG", "aaa"}, {"B.CFG", "bb"}, {"MAIL/KV1.MSG", "body"}},
       {{"L", "A.CFG"}},
       [](Transcript& t) {
         FileSystem& fs = t.fs();
         t.open("held", "A.CFG", O_RDONLY);
         t.note("rename B over A", fs.rename("B.CFG", "A.CFG"));
         // The descriptor belongs to the file and not to the name: it still reads "aaa", while
         // A.CFG now has the 2 bytes of the former B.CFG.
         t.read("held", 8, 0);
         t.status("A.CFG");
         t.status("B.CFG");
         t.note("rename missing", fs.rename("NOPE", "X"));
         t.note("rename file over folder", fs.rename("A.CFG", "MAIL"));
         t.note("rename folder over file", fs.rename("EMPTY", "A.CFG"));
         // Renaming acts on the link itself and leaves its target where it is.
         t.note("rename link", fs.rename("L", "L2"));
         t.status("L2", false);
         t.note("exchange with missing", fs.exchange("A.CFG", "NOPE"));
         t.open("tmp", "A.CFG.tmp", O_WRONLY | O_CREAT | O_EXCL);
         t.write("tmp", "new", 0);
         // Swaps the two names in one step: A.CFG then holds "new" with size 3, and A.CFG.tmp the
         // older "bb" with size 2.
         t.note("exchange", fs.exchange("A.CFG.tmp", "A.CFG"));
         t.status("A.CFG");
         t.status("A.CFG.tmp");
         t.note("unlink", fs.unlink("A.CFG.tmp"));
         t.note("unlink again", fs.unlink("A.CFG.tmp"));
         t.note("unlink folder", fs.unlink("MAIL"));
         // The slot still refers to the file it opened, which is now called A.CFG, so that file
         // grows from 3 bytes to 4.
         t.write("tmp", "!", 3);
         t.status("A.CFG");
         t.list(".");
         t.list("MAIL");
         t.list("A.CFG");
         t.list("NOPE");
         t.closeAll();
       }},
      {"calls in a directory held open",
       {"MAIL", "MAIL/SUB"},
       {{"MAIL/KV1.MSG", "body"}, {"PARMS.KV", "x"}},
       {{"MAIL/LINK", "KV1.MSG"}},
       [](Transcript& t) {
         FileSystem& fs = t.fs();
         const int dir = t.open("dir", "MAIL", O_PATH | O_DIRECTORY);
         struct stat info {};
         t.note("statAt KV1.MSG", fs.statAt(dir, "KV1.MSG", info, 0));
         t.statusOf(info);
         // LINK is followed here and shows the 4 bytes of KV1.MSG; with AT_SYMLINK_NOFOLLOW below
         // it shows a link of size 7.
         t.note("statAt LINK", fs.statAt(dir, "LINK", info, 0));
         t.statusOf(info);
         t.note("statAt LINK nofollow", fs.statAt(dir, "LINK", info, AT_SYMLINK_NOFOLLOW));
         t.statusOf(info);
         t.note("statAt NOPE", fs.statAt(dir, "NOPE", info, 0));
         t.note("accessAt LINK", fs.accessAt(dir, "LINK", R_OK));
         t.note("accessAt NOPE", fs.accessAt(dir, "NOPE", R_OK));
         // Opened past the transcript, so closeAll does not know this descriptor and the script
         // must close it itself. The next line notes 0 for success, to keep the number out of the
         // record.
         const int body = fs.openAt(dir, "KV1.MSG", O_RDONLY, 0);
         t.note("openAt KV1.MSG", body < 0 ? body : 0);
         t.note("close it", fs.close(body));
         t.note("openAt new", fs.close(fs.openAt(dir, "NEW", O_WRONLY | O_CREAT, 0644)));
         t.note("renameAt", fs.renameAt(dir, "NEW", "NEWER"));
         // The new empty file and KV1.MSG change places, so NEWER has the 4 bytes of "body" and
         // the unlinkAt below removes those, leaving KV1.MSG empty.
         t.note("exchangeAt", fs.exchangeAt(dir, "NEWER", "KV1.MSG"));
         t.status("MAIL/NEWER");
         t.note("unlinkAt", fs.unlinkAt(dir, "NEWER"));
         t.note("unlinkAt folder", fs.unlinkAt(dir, "SUB"));
         platform::DirectoryListing listing;
         t.note("listDirectoryAt", fs.listDirectoryAt(dir, listing));
         std::vector<std::pair<std::string, unsigned char>> entries;
         for (std::size_t i = 0; i < listing.size(); ++i) {
           entries.emplace_back(listing.name(i), listing.kind(i));
         }
         // Sorted by name for the same reason as in Transcript::list.
         std::sort(entries.begin(), entries.end());
         for (const auto& [name, kind] : entries) t.note("  " + name, kind);
         t.list("MAIL");
         t.closeAll();
       }},
      {"locks: flock between two opens, record locks by access mode",
       {"JARVOK"},
       {{"MAIL.IDX", "records"}},
       {},
       [](Transcript& t) {
         FileSystem& fs = t.fs();
         const int first = t.open("first", "JARVOK", O_RDONLY | O_DIRECTORY);
         // A second open of the same folder. A flock belongs to the open, not to the process, so
         // this one is refused both exclusive and shared locks while the first holds its lock; the
         // first may ask again.
         const int second = t.open("second", "JARVOK/", O_RDONLY | O_DIRECTORY);
         t.note("flock first", fs.flock(first, LOCK_EX | LOCK_NB));
         t.note("flock first again", fs.flock(first, LOCK_EX | LOCK_NB));
         t.note("flock second", fs.flock(second, LOCK_EX | LOCK_NB));
         t.note("flock second shared", fs.flock(second, LOCK_SH | LOCK_NB));
         // Closing the only descriptor of that open releases its lock, so the next attempt by the
         // second succeeds.
         t.close("first");
         t.note("flock second after", fs.flock(second, LOCK_EX | LOCK_NB));
         const int reading = t.open("reading", "MAIL.IDX", O_RDONLY);
         const int writing = t.open("writing", "MAIL.IDX", O_RDWR);
         // A write lock on a range needs a descriptor open for writing, so this one is refused and
         // the next is granted.
         t.note("write lock, reading", fs.lockRange(reading, F_WRLCK, 0, 4, 0));
         t.note("write lock, writing", fs.lockRange(writing, F_WRLCK, 0, 4, 0));
         t.note("unlock", fs.lockRange(writing, F_UNLCK, 0, 4, 0));
         t.note("fsync", fs.fsync(writing));
         t.note("fchmod", fs.fchmod(writing, 0444));
         struct stat info {};
         t.note("fstat", fs.fstat(writing, info));
         // The mask drops the file type bits. Mode 0444 is recorded in decimal, as 292.
         t.note("  mode", info.st_mode & 07777);
         t.note("access", fs.access("MAIL.IDX", R_OK));
         t.note("access missing", fs.access("NOPE", R_OK));
         t.closeAll();
         // The number was kept from before closeAll, and nothing has been opened since, so it must
         // be refused as a closed descriptor.
         t.note("close twice", fs.close(writing));
       }},
      {"cutting, appending and storing in place",
       {},
       {{"INDEX.DAT", "abcdefgh"}},
       {},
       [](Transcript& t) {
         FileSystem& fs = t.fs();
         const int reading = t.open("reading", "INDEX.DAT", O_RDONLY);
         const int both = t.open("both", "INDEX.DAT", O_RDWR);
         t.note("truncate, reading", fs.truncate(reading, 2));
         t.note("truncate", fs.truncate(both, 6));
         char two[2] = {};
         // read moves the descriptor's position, unlike pread, so the two calls take "ab" and then
         // "cd" of "abcdef".
         t.note("read", fs.read(both, two, 2));
         t.note("read on", fs.read(both, two, 2));
         const platform::PlacedByte first[] = {{0, 'X'}, {3, 'Y'}};
         // Puts single bytes at given offsets, turning "abcdef" into "XbcYef".
         t.note("store", fs.storeInPlace(both, first));
         const platform::PlacedByte reading_[] = {{1, 'Z'}};
         t.note("store, reading", fs.storeInPlace(reading, reading_));
         // Offsets 100 and 5000 lie beyond the 6-byte file, and one inside follows them, so the
         // read and status below also compare what was stored around the bad offsets.
         const platform::PlacedByte past[] = {{1, 'P'}, {100, 'Q'}, {5000, 'R'}, {2, 'S'}};
         t.note("store past the end", fs.storeInPlace(both, past));
         t.read("both", 16, 0);
         t.status("INDEX.DAT");
         const int appending = t.open("appending", "INDEX.DAT", O_WRONLY | O_APPEND);
         t.note("write appending", fs.write(appending, "+", 1));
         // On Linux a pwrite to an O_APPEND descriptor goes to the end whatever its offset, so "-"
         // lands after "+" and not at 0.
         t.note("pwrite appending", fs.pwrite(appending, "-", 1, 0));
         t.note("write appending again", fs.write(appending, "=", 1));
         t.note("truncate longer", fs.truncate(both, 9));
         t.read("both", 16, 4);
         t.closeAll();
       }},
  };
  return all;
}

// The memory file system gives what the system gives, call for call, for the calls a run makes.
TEST(MemoryFileSystem, AnswersAsTheSystemDoes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Both sides start afresh for each case, so no case sees what another left behind.
    TempDir dir;
    MemoryFileSystem memory;
    for (const auto& folder : c.folders) {
      std::filesystem::create_directory(dir / folder);
      ASSERT_EQ(memory.makeFolder(folder), 0);
    }
    for (const auto& [path, bytes] : c.files) {
      dir.write(path, bytes);
      ASSERT_EQ(memory.writeFile(path, bytes), 0);
    }
    for (const auto& [path, target] : c.links) {
      std::filesystem::create_symlink(target, dir / path);
      ASSERT_EQ(memory.makeLink(path, target), 0);
    }
    std::string real;
    {
      // Makes the script's relative paths reach the temporary directory. The block restores the
      // former current directory before the memory run and before dir goes out of scope.
      ScopedCurrentDir inside(dir.path());
      platform::PosixFileSystem posix;
      Transcript t(posix);
      c.script(t);
      real = t.text();
    }
    Transcript t(memory);
    c.script(t);
    // EXPECT and not ASSERT, so the remaining cases still run after a difference; the trace names
    // the case that failed.
    EXPECT_EQ(t.text(), real);
    // Catches a script that leaves a descriptor open, such as one opened outside the transcript.
    EXPECT_EQ(memory.openDescriptors(), 0);
  }
}

TEST(MemoryFileSystem, ListsWhatItHoldsAndGivesTheLowestFreeDescriptor) {
  MemoryFileSystem fs;
  ASSERT_EQ(fs.makeFolder("MAIL"), 0);
  ASSERT_EQ(fs.writeFile("MAIL/KV1.MSG", "body", 0444), 0);
  ASSERT_EQ(fs.makeLink("STOPLIST.CFG", "MAIL/KV1.MSG"), 0);
  EXPECT_EQ(fs.makeFolder("MAIL"), -EEXIST);
  EXPECT_EQ(fs.makeFolder("NOPE/DEEPER"), -ENOENT);
  const std::vector<MemoryFileSystem::Entry> entries = fs.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "MAIL");
  EXPECT_EQ(entries[0].kind, MemoryFileSystem::Kind::folder);
  EXPECT_EQ(entries[1].path, "MAIL/KV1.MSG");
  EXPECT_EQ(entries[1].bytes, "body");
  EXPECT_EQ(entries[1].mode, 0444u);
  EXPECT_EQ(entries[2].path, "STOPLIST.CFG");
  EXPECT_EQ(entries[2].kind, MemoryFileSystem::Kind::link);
  // An entry for a link carries the target text as its bytes.
  EXPECT_EQ(entries[2].bytes, "MAIL/KV1.MSG");

  const int a = fs.open("MAIL/KV1.MSG", O_RDONLY, 0);
  const int b = fs.open("MAIL", O_RDONLY | O_DIRECTORY, 0);
  // Numbering starts at 3, as in a process whose standard streams hold 0, 1 and 2.
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(fs.close(a), 0);
  // Closing a freed 3 while 4 stayed open, so the next open must take 3 and not 5.
  EXPECT_EQ(fs.open("STOPLIST.CFG", O_RDONLY, 0), 3);
  EXPECT_EQ(fs.openDescriptors(), 2);
}

// A change of a file's bytes or names moves its modification time on, so that a version taken
// before the change differs from one taken after it however quickly they follow.
TEST(MemoryFileSystem, EveryChangeMovesTheModificationTimeOnAndKeepsTheIdentity) {
  MemoryFileSystem fs;
  ASSERT_EQ(fs.writeFile("F", "one"), 0);
  struct stat before {};
  ASSERT_EQ(fs.stat("F", before), 0);
  const int fd = fs.open("F", O_RDWR, 0);
  ASSERT_EQ(fs.pwrite(fd, "two", 3, 0), 3);
  struct stat after {};
  ASSERT_EQ(fs.fstat(fd, after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_dev, before.st_dev);
  // Only the nanosecond part is compared, so a change must show there; a step of whole seconds
  // would fail.
  EXPECT_NE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(fs.pwrite(fd, "", 0, 0), 0);
  struct stat unchanged {};
  ASSERT_EQ(fs.fstat(fd, unchanged), 0);
  EXPECT_EQ(unchanged.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << "writing nothing changes nothing";
  EXPECT_EQ(fs.close(fd), 0);
  ASSERT_EQ(fs.writeFile("G", "other"), 0);
  struct stat other {};
  ASSERT_EQ(fs.stat("G", other), 0);
  EXPECT_NE(other.st_ino, before.st_ino);
  ASSERT_EQ(fs.rename("G", "F"), 0);
  ASSERT_EQ(fs.stat("F", after), 0);
  // The identity goes with the file: after the rename the name F carries the inode that G had.
  EXPECT_EQ(after.st_ino, other.st_ino);
}

}  // namespace
}  // namespace jarvok::testing
