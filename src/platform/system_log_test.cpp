/*
 * Exercises the log at three levels: the text of one datagram, a log object writing to sockets
 * that the test process holds, and the program's own log on /dev/log in a forked child. Since
 * write() reports no errors, the tests judge a log by what arrives at the socket, by takesLines()
 * and by the number of descriptors the process has open. Several tests put the log in an inner
 * scope, so that its socket is closed before they look at what was received. A fixed clock makes
 * the time stamps predictable, except in the child.
 */
#include "platform/system_log.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_listener.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

using jarvok::testing::LogListener;
using jarvok::testing::parseLogDatagram;

LocalTime at(int month, int day, int hour, int minute, int second) {
  LocalTime t;
  // The choice of year does not affect the results: logDatagram writes month, day and time but no
  // year.
  t.year = 2026;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// A datagram socket bound to `path`, or -1.
int bindDatagramSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  // The address was zeroed and the path is shorter than sun_path, so a NUL follows the copied
  // bytes.
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// The datagrams queued at `fd` now, in order.
std::vector<std::string> receiveQueued(int fd) {
  std::vector<std::string> queued;
  std::string buffer(4096, '\0');
  // Each recv takes one whole datagram, cut to 4096 bytes if it is longer. MSG_DONTWAIT makes the
  // call fail once the queue is empty, which ends the loop instead of blocking the test.
  for (ssize_t got; (got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;) {
    queued.emplace_back(buffer.data(), static_cast<std::size_t>(got));
  }
  return queued;
}

// The text of a datagram, or the datagram marked as not of the logger's form.
std::string textOf(const std::string& datagram) {
  const auto parts = parseLogDatagram(datagram);
  // The mark makes a comparison with the expected text fail and shows the whole datagram in the
  // message.
  return parts ? parts->text : "<not a log datagram> " + datagram;
}

TEST(SystemLog, DatagramHasPriorityTimeIdentityAndProcess) {
  struct Case {
    const char* name;
    LogPriority priority;
    LocalTime time;
    long processId;
    std::string_view line;
    std::string datagram;
  };
  // The mail facility contributes 16 to each priority, so error (3) gives 19 and warning (4) gives
  // 20. Days 4 and 1 are padded with a blank, while hours, minutes and seconds are padded with a
  // zero.
  const std::vector<Case> cases = {
      // mail (2) * 8 + info (6)
      {"info, day padded with a blank", LogPriority::info, at(12, 4, 9, 5, 7), 42, "start",
       "<22>Dec  4 09:05:07 jarvok[42]: start"},
      {"error, two-digit day", LogPriority::error, at(1, 31, 23, 59, 59), 7, "failure 53",
       "<19>Jan 31 23:59:59 jarvok[7]: failure 53"},
      {"warning at midnight", LogPriority::warning, at(6, 10, 0, 0, 0), 65536, "x",
       "<20>Jun 10 00:00:00 jarvok[65536]: x"},
      {"empty line", LogPriority::info, at(2, 1, 12, 30, 0), 1, "",
       "<22>Feb  1 12:30:00 jarvok[1]: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logDatagram(c.priority, c.time, c.processId, c.line), c.datagram) << c.name;
  }
}

// Tests the parser of the test support code, because later tests rely on it to tell a well-formed
// datagram from a malformed one.
TEST(SystemLog, TheTestLoggerTakesDatagramsApartAndRejectsOthers) {
  const auto good = parseLogDatagram("<19>Dec  4 09:05:07 jarvok[42]: failure 53: x");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->facility, 2);
  EXPECT_EQ(good->severity, 3);
  EXPECT_EQ(good->timestamp, "Dec  4 09:05:07");
  EXPECT_EQ(good->identity, "jarvok");
  EXPECT_EQ(good->processId, 42);
  EXPECT_EQ(good->text, "failure 53: x");
  // Among the rejected forms are a priority without its opening bracket, a one-digit day after a
  // single blank, a missing process id, a missing colon, the priority 999 and an added host name.
  for (const char* bad :
       {"", "<19>", "19>Dec  4 09:05:07 jarvok[42]: x", "<19>Dec 4 09:05:07 jarvok[42]: x",
        "<19>Dec  4 09:05:07 jarvok: x", "<19>Dec  4 09:05:07 jarvok[42] x",
        "<999>Dec  4 09:05:07 jarvok[1]: x", "<19>Dec  4 09:05:07 host jarvok[42]: x"}) {
    EXPECT_FALSE(parseLogDatagram(bad)) << bad;
  }
}

TEST(SystemLog, DatagramLogSendsEachLineAsOneDatagramInOrder) {
  LogListener listener;
  FixedClock clock(at(3, 15, 8, 7, 6));
  {
    DatagramSystemLog log(listener.socketPath(), clock);
    log.write(LogPriority::info, "start folder=\"/srv/kv\"");
    // The log reads its clock at every write, so the next two lines carry 08:07:09 while the first
    // keeps 08:07:06.
    clock.set(at(3, 15, 8, 7, 9));
    log.write(LogPriority::error, "failure 53");
    log.write(LogPriority::warning, "screening ended");
    EXPECT_TRUE(log.takesLines());
  }
  const std::vector<std::string> received = listener.collect();
  ASSERT_EQ(received.size(), 3U);
  const auto first = parseLogDatagram(received[0]);
  ASSERT_TRUE(first) << received[0];
  EXPECT_EQ(first->facility, kLogFacilityMail);
  EXPECT_EQ(first->severity, 6);
  EXPECT_EQ(first->timestamp, "Mar 15 08:07:06");
  EXPECT_EQ(first->identity, "jarvok");
  EXPECT_EQ(first->processId, ::getpid());
  EXPECT_EQ(first->text, "start folder=\"/srv/kv\"");
  // These two are compared whole with logDatagram, whose exact output the first test pins.
  EXPECT_EQ(received[1],
            logDatagram(LogPriority::error, at(3, 15, 8, 7, 9), ::getpid(), "failure 53"));
  EXPECT_EQ(received[2],
            logDatagram(LogPriority::warning, at(3, 15, 8, 7, 9), ::getpid(), "screening ended"));
}

TEST(SystemLog, DatagramLogWithoutListenerDropsLinesQuietly) {
  jarvok::testing::TempDir dir;
  FixedClock clock(at(3, 15, 8, 7, 6));
  jarvok::testing::writeFile(dir / "file", "not a socket");
  // The paths fail at different points. The one of 200 characters does not fit sun_path (108 bytes
  // on Linux), so connectAs turns it down before making a socket; the plain file gets as far as
  // connect.
  const std::vector<std::string> paths = {(dir / "log").string(), (dir / "file").string(),
                                          (dir / "missing/log").string(), std::string(200, 'x'),
                                          ""};
  for (const std::string& path : paths) {
    DatagramSystemLog log(path, clock);
    log.write(LogPriority::info, "one");
    // The first write has already broken the log, so this one takes the early return.
    log.write(LogPriority::error, "two");
  }
  EXPECT_EQ(jarvok::testing::readFile(dir / "file"), "not a socket");
}

TEST(SystemLog, DatagramLogDoesNotTryAgainAfterAFailure) {
  jarvok::testing::TempDir dir;
  const std::string path = (dir / "log").string();
  FixedClock clock(at(3, 15, 8, 7, 6));
  DatagramSystemLog log(path, clock);
  // A new log claims to take lines even with nobody bound to its path, because it connects only at
  // the first write.
  EXPECT_TRUE(log.takesLines());
  log.write(LogPriority::info, "nobody listens yet");
  EXPECT_FALSE(log.takesLines()) << "so a caller need not make its next lines";
  // Bound to the same path, so a second attempt to connect would succeed and its line would show
  // up in this queue.
  const int late = bindDatagramSocket(path);
  ASSERT_GE(late, 0);
  log.write(LogPriority::info, "a listener is there now");
  EXPECT_TRUE(receiveQueued(late).empty());
  ::close(late);
}

// The descriptors this process has open.
std::size_t openDescriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted as well. That happens in every call, so differences
  // between two counts are still exact.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(SystemLog, DatagramLogKeepsOneSocketForAllItsLines) {
  LogListener listener;
  FixedClock clock(at(3, 15, 8, 7, 6));
  // Counted after the listener is made, so that the listener's descriptors are part of the base.
  const std::size_t before = openDescriptors();
  {
    DatagramSystemLog log(listener.socketPath(), clock);
    EXPECT_EQ(openDescriptors(), before) << "connected before the first line";
    for (int n = 0; n < 3; ++n) {
      log.write(LogPriority::info, "line " + std::to_string(n));
      EXPECT_EQ(openDescriptors(), before + 1) << "after line " << n;
    }
  }
  // The destructor of the log has closed its socket.
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(listener.collect().size(), 3U);
}

TEST(SystemLog, StreamLoggerGetsEachLineEndedByANul) {
  jarvok::testing::TempDir dir;
  const std::string path = (dir / "log").string();
  // A datagram connect to this socket fails with EPROTOTYPE, which makes the log try again as a
  // stream. SOCK_NONBLOCK keeps the accept4 below from hanging if the log never connected.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // With a backlog, the log's connect completes before anyone accepts, so one thread can write,
  // close the log and accept afterwards.
  ASSERT_EQ(::listen(listening, 1), 0);
  FixedClock clock(at(3, 15, 8, 7, 6));
  {
    DatagramSystemLog log(path, clock);
    log.write(LogPriority::info, "held 7");
    log.write(LogPriority::error, "failure 53");
  }
  const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  std::string got;
  std::string buffer(4096, '\0');
  // The accepted socket is a blocking one, since Linux does not pass SOCK_NONBLOCK on to it. The
  // loop still ends, because the closed log gives end of file after the last byte.
  for (ssize_t n; (n = ::read(accepted, buffer.data(), buffer.size())) > 0;) {
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(accepted);
  ::close(listening);
  const std::string expected =
      logDatagram(LogPriority::info, at(3, 15, 8, 7, 6), ::getpid(), "held 7") + '\0' +
      logDatagram(LogPriority::error, at(3, 15, 8, 7, 6), ::getpid(), "failure 53") + '\0';
  EXPECT_EQ(got, expected);
}

TEST(SystemLog, DatagramLogGivesUpOnALoggerThatStopsReading) {
  // A socket bound but never read: its queue fills, a send waits its limit and the log stops.
  jarvok::testing::TempDir dir;
  const std::string path = (dir / "log").string();
  const int stalled = bindDatagramSocket(path);
  ASSERT_GE(stalled, 0);
  FixedClock clock(at(3, 15, 8, 7, 6));
  // Must be more lines than the socket can queue, or no send would ever have to wait.
  constexpr int kLines = 200;
  {
    // The 20 ms are spent about once, not per line: the first send that times out breaks the log,
    // and the remaining writes return at once.
    DatagramSystemLog log(path, clock, std::chrono::milliseconds(20));
    for (int n = 0; n < kLines; ++n) log.write(LogPriority::info, std::to_string(n));
  }
  // What was queued is a leading run of the lines, in order, and not all of them.
  const std::vector<std::string> queued = receiveQueued(stalled);
  ::close(stalled);
  ASSERT_FALSE(queued.empty());
  EXPECT_LT(queued.size(), static_cast<std::size_t>(kLines));
  // Each line is its own number, so text equal to the index shows that nothing was skipped or
  // reordered.
  for (std::size_t n = 0; n < queued.size(); ++n) EXPECT_EQ(textOf(queued[n]), std::to_string(n));
}

TEST(SystemLog, MemoryLogKeepsLinesInOrder) {
  MemorySystemLog log;
  log.write(LogPriority::info, "a");
  log.write(LogPriority::error, "b");
  const std::vector<MemorySystemLog::Line> expected = {{LogPriority::info, "a"},
                                                       {LogPriority::error, "b"}};
  EXPECT_EQ(log.lines(), expected);
}

TEST(SystemLog, OpenChoosesTheSocketOfTheEnvironment) {
  LogListener listener;
  FixedClock clock(at(3, 15, 8, 7, 6));
  ::setenv(kLogSocketVariable, listener.socketPath().c_str(), 1);
  // The log is a temporary, destroyed at the end of this statement, so its socket is closed before
  // the listener is read.
  openSystemLog(clock)->write(LogPriority::info, "via the variable");
  ::unsetenv(kLogSocketVariable);
  const std::vector<std::string> received = listener.collect();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(textOf(received[0]), "via the variable");
}

// In a child with a mount namespace of its own and a fresh /dev, the child logs through the
// program's log (no variable set): one log writes a line while /dev/log is not there and
// another once the child has bound it; then a second log writes two lines, and the child reads
// what came: only those two. Exit status 0 when the datagrams are right, 1 when not (the reason
// on the pipe), 2 when the system allows no mount namespace here.
int logThroughSyslogInPrivateDev(int reasonFd) {
  auto say = [reasonFd](const std::string& reason) {
    [[maybe_unused]] const auto ignored = ::write(reasonFd, reason.data(), reason.size());
  };
  // The order matters: the new namespace comes first, and making its mounts private keeps the
  // tmpfs over /dev from spreading back to the system's own /dev.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
      ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
    say(std::string("no private /dev: ") + std::strerror(errno));
    return 2;
  }
  ::unsetenv(kLogSocketVariable);
  // This is the real clock, so the check of the datagrams leaves the time stamp out.
  SystemClock clock;
  const auto early = openSystemLog(clock);
  early->write(LogPriority::info, "before the logger");
  const int listener = bindDatagramSocket("/dev/log");
  if (listener < 0) {
    say(std::string("cannot bind /dev/log: ") + std::strerror(errno));
    return 1;
  }
  early->write(LogPriority::info, "a log that found no logger tries no more");
  {
    // The broken state belongs to each log object, so a new one connects although the earlier one
    // has given up.
    const auto log = openSystemLog(clock);
    log->write(LogPriority::info, "held 1260 STRING=\"\\x07\"");
    log->write(LogPriority::error, "failure 53");
  }
  // The doubled backslash puts the four characters \x07 into the line, not a bell byte.
  const std::vector<std::pair<int, std::string>> expected = {{6, "held 1260 STRING=\"\\x07\""},
                                                             {3, "failure 53"}};
  // A Unix datagram is in the receiver's queue once send returns, so a read that does not wait
  // finds both lines.
  const std::vector<std::string> received = receiveQueued(listener);
  if (received.size() != expected.size()) {
    say(std::to_string(received.size()) + " datagrams came, not 2");
    return 1;
  }
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const auto& [severity, text] = expected[n];
    const std::string& datagram = received[n];
    const auto parts = parseLogDatagram(datagram);
    // The log was made after the fork, so the process id it stored is the child's, the same one
    // getpid() gives here.
    if (!parts || parts->facility != kLogFacilityMail || parts->severity != severity ||
        parts->identity != "jarvok" || parts->processId != ::getpid() || parts->text != text) {
      say("unexpected datagram: " + datagram);
      return 1;
    }
  }
  return 0;
}

TEST(SystemLog, ProgramLogWritesMailLinesWithTheIdentityToDevLog) {
  int reason[2];
  ASSERT_EQ(::pipe2(reason, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The mounts are changed in a child so that the test process keeps its own /dev. _exit skips the
  // exit handlers and the flushing of output buffers copied from the parent.
  if (child == 0) ::_exit(logThroughSyslogInPrivateDev(reason[1]));
  ::close(reason[1]);
  std::string why(512, '\0');
  // Gives 0 when the child ends without a reason. That depends on the parent having closed its own
  // write end first; otherwise end of file would never come.
  const ssize_t got = ::read(reason[0], why.data(), why.size());
  why.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  ::close(reason[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << why;
  EXPECT_EQ(WEXITSTATUS(status), 0) << why;
}

}  // namespace
}  // namespace jarvok::platform
