/*
 * Checks that a wrapping file system shows `admit` what a call names, then gives back the inner
 * file system's answer, or the refusal without reaching the inner one. Two doubles sit at either
 * end of the wrapper: the inner one answers with telling numbers and logs what arrives, the outer
 * one logs what `admit` is shown and can refuse by kind. The first test sends a row of calls
 * through both and compares the two logs in order. The second refuses two kinds and looks for the
 * gap between the logs.
 */
#include "platform/forwarding_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace jarvok::platform {
namespace {

// Answers every call with a value of its own and notes the call's name.
class AnsweringFileSystem final : public FileSystem {
 public:
  // Names in order of arrival. A call refused by the wrapper leaves no entry here, which is how
  // the tests tell that it was stopped.
  std::vector<std::string> calls;

  int open(const std::string&, int, mode_t) override { return note("open", 7); }
  int openAt(int, const std::string&, int, mode_t) override { return note("openAt", 31); }
  // Answers with an argument instead of a fixed number, so the result also shows that the count
  // came through unchanged: 3 in, 3 back.
  ssize_t read(int, void*, std::size_t count) override {
    return note("read", static_cast<long>(count));
  }
  // Answers with the offset, not the count: the test passes count 3 and offset 2 and expects 2, so
  // swapped arguments would show.
  ssize_t pread(int, void*, std::size_t, off_t offset) override { return note("pread", offset); }
  ssize_t write(int, const void*, std::size_t count) override {
    return note("write", static_cast<long>(count));
  }
  ssize_t pwrite(int, const void*, std::size_t, off_t) override { return note("pwrite", 4); }
  int close(int) override { return note("close", 5); }
  int fsync(int) override { return note("fsync", 6); }
  // Fills the out-parameter as well: the 99 is seen outside only if the wrapper passes on the
  // caller's own struct.
  int fstat(int, struct stat& info) override {
    info.st_size = 99;
    return note("fstat", 0);
  }
  int stat(const std::string&, struct stat&) override { return note("stat", 8); }
  int fchmod(int, mode_t) override { return note("fchmod", 9); }
  int rename(const std::string&, const std::string&) override { return note("rename", 10); }
  int unlink(const std::string&) override { return note("unlink", 11); }
  int listDirectory(const std::string&, std::vector<std::string>& names) override {
    names = {"A", "B"};
    return note("listDirectory", 12);
  }
  int lstat(const std::string&, struct stat&) override { return note("lstat", 13); }
  int readLink(const std::string&, std::string& target) override {
    target = "T";
    return note("readLink", 14);
  }
  int fchown(int, uid_t, gid_t) override { return note("fchown", 15); }
  int flock(int, int) override { return note("flock", 16); }
  int exchange(const std::string&, const std::string&) override { return note("exchange", 17); }
  // Gives back the length, so the test's start 272 and length 13 must arrive in their places to
  // yield 13.
  int lockRange(int, short, off_t, off_t length, int) override {
    return note("lockRange", static_cast<long>(length));
  }
  int access(const std::string&, int) override { return note("access", 14); }
  int statAt(int, const std::string&, struct stat&, int) override { return note("statAt", 18); }
  int accessAt(int, const std::string&, int) override { return note("accessAt", 19); }
  int renameAt(int, const std::string&, const std::string&) override {
    return note("renameAt", 20);
  }
  int exchangeAt(int, const std::string&, const std::string&) override {
    return note("exchangeAt", 21);
  }
  int unlinkAt(int, const std::string&) override { return note("unlinkAt", 22); }
  int listDirectoryAt(int, DirectoryListing& entries) override {
    entries.add("C", 8);
    return note("listDirectoryAt", 23);
  }
  int truncate(int, off_t length) override { return note("truncate", static_cast<long>(length)); }
  int storeInPlace(int, std::span<const PlacedByte> bytes) override {
    return note("storeInPlace", static_cast<long>(bytes.size()));
  }

 private:
  // Logs first, then narrows the answer to int, which the read and write calls widen again to
  // ssize_t; the tests keep to small numbers that survive this.
  int note(const char* name, long answer) {
    calls.emplace_back(name);
    return static_cast<int>(answer);
  }
};

// Notes what `admit` saw, and refuses the kinds in `refused` with EPERM.
class Watching final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::vector<std::string> seen;
  std::vector<FileCallKind> refused;

 private:
  // The entry is written before the refusal is decided, which is why refused calls appear in
  // `seen` too.
  int admit(const FileCallInfo& call) override {
    std::string note = fileCallName(call.kind);
    if (call.path != nullptr) note += " " + *call.path;
    // Descriptor 0 is a real one and is noted; a negative number, such as the default -1 of a call
    // without a descriptor, is left out.
    if (call.fd >= 0) note += " fd" + std::to_string(call.fd);
    // Zero flags leave no trace, so openAt with O_RDONLY, which is 0 on Linux, reads as "openAt g
    // fd6".
    if (call.flags != 0) note += " flags" + std::to_string(call.flags);
    seen.push_back(note);
    for (const FileCallKind kind : refused) {
      if (kind == call.kind) return -EPERM;
    }
    return 0;
  }
};

TEST(ForwardingFileSystem, AdmitsEveryCallWithWhatItNamesAndHandsOnItsAnswer) {
  AnsweringFileSystem inner;
  Watching fs(inner);
  char buffer[3];
  struct stat info {};
  std::vector<std::string> names;
  EXPECT_EQ(fs.open("a", O_RDONLY | O_CREAT, 0), 7);
  EXPECT_EQ(fs.openAt(6, "g", O_RDONLY, 0), 31);
  EXPECT_EQ(fs.read(3, buffer, 3), 3);
  EXPECT_EQ(fs.pread(3, buffer, 3, 2), 2);
  EXPECT_EQ(fs.write(3, "xy", 2), 2);
  EXPECT_EQ(fs.pwrite(3, "xy", 2, 0), 4);
  EXPECT_EQ(fs.close(3), 5);
  EXPECT_EQ(fs.fsync(4), 6);
  EXPECT_EQ(fs.fstat(4, info), 0);
  EXPECT_EQ(info.st_size, 99);
  EXPECT_EQ(fs.stat("b", info), 8);
  EXPECT_EQ(fs.fchmod(4, 0644), 9);
  EXPECT_EQ(fs.rename("c", "d"), 10);
  EXPECT_EQ(fs.unlink("e"), 11);
  EXPECT_EQ(fs.listDirectory("f", names), 12);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  std::string target;
  EXPECT_EQ(fs.lstat("g", info), 13);
  EXPECT_EQ(fs.readLink("h", target), 14);
  EXPECT_EQ(target, "T");
  EXPECT_EQ(fs.fchown(4, 1, 2), 15);
  EXPECT_EQ(fs.flock(4, 2), 16);
  EXPECT_EQ(fs.exchange("i", "j"), 17);
  EXPECT_EQ(fs.lockRange(4, F_WRLCK, 272, 13, 0), 13);
  EXPECT_EQ(fs.access("g", W_OK), 14);
  EXPECT_EQ(fs.statAt(6, "k", info, AT_SYMLINK_NOFOLLOW), 18);
  EXPECT_EQ(fs.accessAt(6, "l", W_OK), 19);
  EXPECT_EQ(fs.renameAt(6, "m", "n"), 20);
  EXPECT_EQ(fs.exchangeAt(6, "o", "p"), 21);
  EXPECT_EQ(fs.unlinkAt(6, "q"), 22);
  DirectoryListing entries;
  EXPECT_EQ(fs.listDirectoryAt(6, entries), 23);
  // Stops the test here on a wrong size, because the next lines read entry 0.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.name(0), "C");
  EXPECT_EQ(entries.kind(0), 8);
  EXPECT_EQ(fs.truncate(4, 19), 19);
  const PlacedByte placed[] = {{1, 2}, {3, 4}};
  EXPECT_EQ(fs.storeInPlace(4, placed), 2);

  // Built from the constants because their values can differ between platforms.
  const std::string openFlags = " flags" + std::to_string(O_RDONLY | O_CREAT);
  // For calls with two names the second is expected: "rename d" from c to d, "exchange j" from i
  // and j. The operation of flock and the mode of fchmod are nonzero in the calls above yet absent
  // here, as they are not passed as flags.
  EXPECT_EQ(fs.seen,
            (std::vector<std::string>{"open a" + openFlags,
                                      "openAt g fd6",
                                      "read fd3",
                                      "pread fd3",
                                      "write fd3",
                                      "pwrite fd3",
                                      "close fd3",
                                      "fsync fd4",
                                      "fstat fd4",
                                      "stat b",
                                      "fchmod fd4",
                                      "rename d",
                                      "unlink e",
                                      "listDirectory f",
                                      "lstat g",
                                      "readLink h",
                                      "fchown fd4",
                                      "flock fd4",
                                      "exchange j",
                                      "lockRange fd4 flags" + std::to_string(F_WRLCK),
                                      "access g flags" + std::to_string(W_OK),
                                      "statAt k fd6 flags" + std::to_string(AT_SYMLINK_NOFOLLOW),
                                      "accessAt l fd6 flags" + std::to_string(W_OK),
                                      "renameAt n fd6",
                                      "exchangeAt p fd6",
                                      "unlinkAt q fd6",
                                      "listDirectoryAt fd6",
                                      "truncate fd4",
                                      "storeInPlace fd4"}));
  // Same order as the calls above; a call handed on twice, or to a different method of the inner
  // file system, would break the match.
  EXPECT_EQ(inner.calls,
            (std::vector<std::string>{
                "open",     "openAt",          "read",     "pread",         "write",
                "pwrite",   "close",           "fsync",    "fstat",         "stat",
                "fchmod",   "rename",          "unlink",   "listDirectory", "lstat",
                "readLink", "fchown",          "flock",    "exchange",      "lockRange",
                "access",   "statAt",          "accessAt", "renameAt",      "exchangeAt",
                "unlinkAt", "listDirectoryAt", "truncate", "storeInPlace"}));
}

TEST(ForwardingFileSystem, ARefusedCallFailsWithItsErrorAndNeverArrives) {
  AnsweringFileSystem inner;
  Watching fs(inner);
  fs.refused = {FileCallKind::write, FileCallKind::unlink};
  EXPECT_EQ(fs.write(3, "x", 1), -EPERM);
  EXPECT_EQ(fs.unlink("e"), -EPERM);
  // A kind of its own: refusing write does not cover pwrite, so this one arrives and gets its 4.
  EXPECT_EQ(fs.pwrite(3, "x", 1, 0), 4);
  EXPECT_EQ(inner.calls, (std::vector<std::string>{"pwrite"}));
  // Three calls were asked about and one arrived, since `admit` comes before the inner call.
  EXPECT_EQ(fs.seen.size(), 3u);
}

}  // namespace
}  // namespace jarvok::platform
