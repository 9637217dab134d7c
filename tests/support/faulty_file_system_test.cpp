// The faulty file system strikes exactly the calls its faults name and only those: a fault that
// strikes the wrong call, or none, would let the fault tests of every module pass unnoticed.
#include "support/faulty_file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

// This is an open that counts as writing on all three grounds at once: access, creation and
// truncation.
constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;

std::string at(const TempDir& dir, const std::string& name) {
  return (dir / name).string();
}

// open A, pwrite A, close A, open B, pwrite B, close B, stat A, rename B to C, unlink C; gives
// each call's result.
std::vector<long> runSequence(FaultyFileSystem& fs, const TempDir& dir) {
  // Each run makes nine calls in the same order, and the tables of expected strikes rely on it:
  // calls 1-3 are on A, 4-6 on B, then stat, rename and unlink. A failed open does not end the
  // run. Its negative result is passed on as the descriptor, so pwrite and close are still logged
  // and call numbers never shift.
  std::vector<long> results;
  for (const char* name : {"A", "B"}) {
    const int fd = fs.open(at(dir, name), kCreate, 0644);
    results.push_back(fd);
    results.push_back(fs.pwrite(fd, "abcd", 4, 0));
    results.push_back(fs.close(fd));
  }
  struct stat info {};
  results.push_back(fs.stat(at(dir, "A"), info));
  results.push_back(fs.rename(at(dir, "B"), at(dir, "C")));
  results.push_back(fs.unlink(at(dir, "C")));
  return results;
}

// Each case injects one fault into a fresh file system, runs the sequence and compares the log
// call by call with a row of marks. Example: with pwrite and stat counted and nth = 2, the pwrite
// on A counts 1 and the one on B counts 2, so call 5 is struck. The stat would count 3, but times
// = 1 has ended the strikes.
TEST(FaultyFileSystem, AFaultStrikesTheCallsItCounts) {
  struct Case {
    const char* name;
    Fault fault;
    std::vector<bool> struck;  // per call of the sequence
  };
  // One-letter names let each row below read as a picture of the nine calls, with X where a strike
  // is due.
  const bool o = false;
  const bool X = true;
  const Case cases[] = {
      {"the 1st call of any kind", {}, {X, o, o, o, o, o, o, o, o}},
      {"the 8th call of any kind", {.nth = 8, .error = EIO}, {o, o, o, o, o, o, o, X, o}},
      {"the 2nd close", {.kinds = {FileOp::close}, .nth = 2}, {o, o, o, o, o, X, o, o, o}},
      {"the 2nd of two kinds",
       {.kinds = {FileOp::pwrite, FileOp::stat}, .nth = 2, .error = EACCES},
       {o, o, o, o, X, o, o, o, o}},
      {"every call on B's descriptor",
       {.kinds = {FileOp::pwrite, FileOp::close}, .file = "B", .times = Fault::kAlways},
       {o, o, o, o, X, X, o, o, o}},
      {"rename counts under the new name", {.file = "C", .times = 2}, {o, o, o, o, o, o, o, X, X}},
      {"a file of that name only, not a longer one", {.file = "AB"}, {o, o, o, o, o, o, o, o, o}},
      {"three calls from the 3rd", {.nth = 3, .times = 3}, {o, o, X, X, X, o, o, o, o}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FaultyFileSystem fs;
    fs.inject(c.fault);
    const std::vector<long> results = runSequence(fs, dir);
    // This must hold before the loop, which uses one index for the log, the marks and the results.
    ASSERT_EQ(fs.calls().size(), c.struck.size());
    for (std::size_t i = 0; i < c.struck.size(); ++i) {
      EXPECT_EQ(fs.calls()[i].struck, c.struck[i]) << "call " << i + 1;
      if (c.struck[i]) {
        // Only struck calls have their result compared. The others may fail on their own account,
        // such as a pwrite after a struck open.
        EXPECT_EQ(results[i], -c.fault.error) << "call " << i + 1;
      }
    }
    EXPECT_EQ(fs.strikes(), std::count(c.struck.begin(), c.struck.end(), true));
    EXPECT_EQ(fs.liveDescriptors(), 0);
  }
}

// The stat before the injection must not count. With nth = 2 the next stat is counted 1 and
// passes, the one after is struck, and the last passes since times is 1. The unlink fault is still
// armed by then, so the final unlink works only because the faults were cleared.
TEST(FaultyFileSystem, CountingStartsAtTheInjectionAndFaultsStayUntilCleared) {
  TempDir dir;
  dir.write("F", "x");
  FaultyFileSystem fs;
  struct stat info {};
  EXPECT_EQ(fs.stat(at(dir, "F"), info), 0);
  fs.failCall(FileOp::stat, EIO, 2);
  fs.failCall(FileOp::unlink, EPERM);
  EXPECT_EQ(fs.stat(at(dir, "F"), info), 0);
  EXPECT_EQ(fs.stat(at(dir, "F"), info), -EIO);
  EXPECT_EQ(fs.stat(at(dir, "F"), info), 0);
  fs.clearFaults();
  EXPECT_EQ(fs.unlink(at(dir, "F")), 0);
  EXPECT_FALSE(dir.exists("F"));
}

TEST(FaultyFileSystem, AStruckCallDoesNothingButAStruckCloseStillReleasesTheDescriptor) {
  TempDir dir;
  dir.write("F", "kept");
  FaultyFileSystem fs;
  fs.failCall(FileOp::unlink, EIO);
  fs.failCall(FileOp::pwrite, ENOSPC);
  fs.failCall(FileOp::close, EIO);
  EXPECT_EQ(fs.unlink(at(dir, "F")), -EIO);
  // Opened without O_TRUNC, so the old content can still show at the end whether the struck pwrite
  // wrote anything.
  const int fd = fs.open(at(dir, "F"), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.liveDescriptors(), 1);
  EXPECT_EQ(fs.pwrite(fd, "gone", 4, 0), -ENOSPC);
  EXPECT_EQ(fs.close(fd), -EIO);
  // This asks the kernel itself rather than the file system's own count, and does so before
  // another open could be given the same number.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is still open";
  EXPECT_EQ(fs.liveDescriptors(), 0);
  EXPECT_EQ(dir.read("F"), "kept");
}

TEST(FaultyFileSystem, ACrashEndsTheProcessAtTheStruckCall) {
  TempDir dir;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must never return into the test runner. If the crash fails to happen it leaves with
  // status 0, which the parent tells apart from the 42 asked for. That 42 also differs from the
  // default of 86, so it shows that the given status is used.
  if (pid == 0) {
    FaultyFileSystem fs;
    fs.inject({.kinds = {FileOp::open}, .nth = 2, .crash = true, .crashStatus = 42});
    const int fd = fs.open(at(dir, "BEFORE"), kCreate, 0644);
    fs.close(fd);
    fs.open(at(dir, "AFTER"), kCreate, 0644);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only for a process that exited, not for one killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_TRUE(dir.exists("BEFORE"));
  EXPECT_FALSE(dir.exists("AFTER"));
}

TEST(FaultyFileSystem, ShortWritesMoveHalfTheBytes) {
  TempDir dir;
  FaultyFileSystem fs;
  fs.shortWrites = true;
  const int fd = fs.open(at(dir, "F"), kCreate, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.write(fd, "abcdef", 6), 3);
  // The first write moved 3 of its 6 bytes, so this one starts at offset 3 and moves 2 of 4, which
  // leaves "abc" followed by "wx".
  EXPECT_EQ(fs.pwrite(fd, "wxyz", 4, 3), 2);
  EXPECT_EQ(fs.close(fd), 0);
  EXPECT_EQ(dir.read("F"), "abcwx");
}

TEST(FaultyFileSystem, ShortReadsMoveHalfTheBytesRoundedUp) {
  TempDir dir;
  dir.write("F", "abcdefg");
  FaultyFileSystem fs;
  fs.shortReads = true;
  const int fd = fs.open(at(dir, "F"), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  // Eight zero bytes for seven of data, so the last one ends the string built from the buffer
  // below.
  char buffer[8] = {};
  // Rounding up gives (7 + 1) / 2 = 4, then 2 of 3, then 1 of 1. Rounded down, the last read would
  // give 0, which a caller takes for the end of the file.
  EXPECT_EQ(fs.read(fd, buffer, 7), 4);
  EXPECT_EQ(fs.pread(fd, buffer + 4, 3, 4), 2);
  EXPECT_EQ(fs.pread(fd, buffer + 6, 1, 6), 1) << "a read of one byte is never made empty";
  EXPECT_EQ(std::string(buffer), "abcdefg");
  EXPECT_EQ(fs.close(fd), 0);
}

// Each case turns on exactly one of the two switches, so a refusal can be laid to one rule.
// Truncation counts as writing even with O_RDONLY.
TEST(FaultyFileSystem, RefusedWritingOpens) {
  TempDir dir;
  dir.write("RW", "kept");
  dir.write("RO", "kept");
  std::filesystem::permissions(dir / "RO", std::filesystem::perms(0444));
  std::filesystem::create_directory(dir / "LOCKED");
  std::filesystem::permissions(dir / "LOCKED", std::filesystem::perms(0555));
  struct Case {
    const char* name;
    bool denyWriteAccess;
    const char* file;
    int flags;
    bool refused;
  };
  const Case cases[] = {
      {"denied: write access", true, "RW", O_WRONLY, true},
      {"denied: read and write", true, "RW", O_RDWR, true},
      {"denied: reading still opens", true, "RW", O_RDONLY, false},
      {"owner bit: writing a read-only file", false, "RO", O_RDWR, true},
      {"owner bit: truncating a read-only file", false, "RO", O_RDONLY | O_TRUNC, true},
      {"owner bit: reading a read-only file", false, "RO", O_RDONLY, false},
      {"owner bit: writing a writable file", false, "RW", O_WRONLY, false},
      {"owner bit: creating in a read-only directory", false, "LOCKED/NEW", kCreate, true},
      {"owner bit: creating in a writable directory", false, "NEW", kCreate, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem fs;
    fs.denyWriteAccess = c.denyWriteAccess;
    // The cases share one directory, but each gets its own file system, so no switch or descriptor
    // carries over.
    fs.ownerWriteBits = !c.denyWriteAccess;
    const int fd = fs.open(at(dir, c.file), c.flags, 0644);
    if (c.refused) {
      EXPECT_EQ(fd, -EACCES);
    } else {
      EXPECT_GE(fd, 0);
      fs.close(fd);
    }
    EXPECT_EQ(fs.liveDescriptors(), 0);
  }
  // The refused truncation must have been stopped before it reached the file. RW keeps its text
  // too, because the one open for writing let through on it does not truncate.
  EXPECT_EQ(dir.read("RO"), "kept");
  EXPECT_EQ(dir.read("RW"), "kept");
  EXPECT_FALSE(dir.exists("LOCKED/NEW"));
}

TEST(FaultyFileSystem, TheLogKeepsEveryCallWithItsFile) {
  TempDir dir;
  dir.write("IN", "abc");
  FaultyFileSystem fs;
  fs.failCall(FileOp::read, EIO);
  char buffer[4];
  const int in = fs.open(at(dir, "IN"), O_RDONLY, 0);
  EXPECT_EQ(fs.read(in, buffer, sizeof buffer), -EIO);
  // The fault counts read only, so pread passes, and it gives 3 of the 4 bytes asked since the
  // file holds no more.
  EXPECT_EQ(fs.pread(in, buffer, sizeof buffer, 0), 3);
  fs.close(in);
  EXPECT_FALSE(fs.anyWritingOpen());
  const int out = fs.open(at(dir, "OUT"), kCreate, 0644);
  fs.close(out);
  fs.rename(at(dir, "OUT"), at(dir, "NEW"));
  std::vector<std::string> names;
  fs.listDirectory(dir.path().string(), names);

  std::vector<std::string> log;
  // Each entry becomes one line of text, so a single comparison checks the order, kind, file name
  // and marks of the whole log.
  for (const FileCall& c : fs.calls()) {
    log.push_back(std::string(platform::fileCallName(c.op)) + " " +
                  std::filesystem::path(c.path).filename().string() + (c.struck ? " struck" : "") +
                  (c.writes() ? " writing" : ""));
  }
  const std::string dirName = dir.path().filename().string();
  EXPECT_EQ(log, (std::vector<std::string>{"open IN", "read IN struck", "pread IN", "close IN",
                                           "open OUT writing", "close OUT", "rename NEW",
                                           "listDirectory " + dirName}));
  EXPECT_EQ(fs.calls()[0].flags, O_RDONLY);
  EXPECT_EQ(fs.calls()[4].flags, kCreate);
  EXPECT_TRUE(fs.anyWritingOpen());
  EXPECT_EQ(fs.totalCalls(), 8);
  EXPECT_EQ(fs.count(FileOp::close), 2);
  EXPECT_EQ(fs.count(FileOp::read), 1);
  EXPECT_EQ(fs.count(FileOp::write), 0);
}

// A fault comes before the rule. The first unlink of A is struck by the fault and the rule is not
// asked. By the unlink of B the fault is used up, so the rule refuses it, and it lets the second
// unlink of A through. Hence it was asked about B and then A, and there are two strikes.
TEST(FaultyFileSystem, TheRuleDecidesTheCallsNoFaultStrikes) {
  TempDir dir;
  dir.write("A", "a");
  dir.write("B", "b");
  FaultyFileSystem fs;
  fs.failCall(FileOp::unlink, EIO);
  std::vector<std::string> asked;
  fs.rule = [&](const FileCall& call) {
    asked.push_back(std::filesystem::path(call.path).filename().string());
    return call.path.ends_with("B") ? EPERM : 0;
  };
  EXPECT_EQ(fs.unlink(at(dir, "A")), -EIO);
  EXPECT_EQ(fs.unlink(at(dir, "B")), -EPERM);
  EXPECT_EQ(fs.unlink(at(dir, "A")), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(fs.strikes(), 2);
  fs.clearFaults();
  EXPECT_EQ(fs.unlink(at(dir, "B")), 0);
  // Still two, since clearing the faults dropped the rule as well.
  EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace jarvok::testing
