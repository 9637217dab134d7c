// End-to-end tests of the console of the jarvok binary: on a terminal (an 80x25 tmux window,
// skipped when tmux is not installed) and on a pipe.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::crlf;
using testing::ProcessResult;
using testing::TempDir;

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// The host of these runs: the stop list beside the parameter file, the index MSGINFO.KV and the
// bodies in MSG\.
const testing::HostLayout kLayout{
    .stopList = "STOPLIST.CFG", .index = "MSGINFO.KV", .bodies = "MSG"};

// A host where nothing is new: parameter file, stop list and an empty index; the parameter file
// names the index as `indexPath`.
void writeQuietHost(const testing::HostFolder& host, const std::string& indexPath) {
  const std::string indexLine = "MSG_FILE=" + indexPath;
  host.parameters({"KV_SIGN=SYSOP", indexLine, "MSG_DIR=MSG\\"});
  host.stopList("100", {"FOO"});
  host.rawIndex("");
  std::filesystem::create_directories(host.path() / kLayout.bodies);
}

// The screen of a tmux window after jarvok ran in it.
struct Pane {
  std::vector<std::string> rows;  // 25 rows, trailing blanks removed
  int cursorRow = 0;              // 1-based
  int cursorColumn = 0;
};

// One tmux server on a private socket in the test's folder. The server and every program in its
// windows end when the object goes, and also when the test process ends in any other way (a
// failed assertion, a crash, or ctest killing it at its timeout): a watchdog process waits for
// the end of a pipe that only this process holds, then kills the windows' process groups and the
// server.
class Tmux {
 public:
  Tmux(std::string program, const TempDir& dir)
      : program_(std::move(program)),
        dir_(dir.path()),
        socket_("jarvok-test-" + std::to_string(::getpid())) {
    startWatchdog();
  }
  ~Tmux() {
    if (watchdogPipe_ >= 0) ::close(watchdogPipe_);  // the watchdog cleans up now
    if (watchdog_ > 0) ::waitpid(watchdog_, nullptr, 0);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  ProcessResult command(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-L", socket_, "-f", "/dev/null"});
    return testing::runProgram(program_, arguments, dir_, environment());
  }

  // Runs jarvok in `host` in a new 80x25 window, after `before` was written to the window and
  // followed by the shell commands `after`; gives the window once all is done.
  std::optional<Pane> runJarvok(const std::filesystem::path& host, const std::string& before,
                                const std::string& after = "") const {
    testing::writeFile(dir_ / "before.txt", before);
    testing::writeFile(dir_ / "pane.sh", "cat before.txt\n(cd '" + host.string() + "' && '" +
                                             JARVOK_BINARY +
                                             "')\n"
                                             "echo $? > status.tmp\n" +
                                             after + "\nmv status.tmp status\nexec sleep 600\n");
    const auto started = command({"new-session", "-d", "-x", "80", "-y", "25", "-s", "jarvok", "-c",
                                  dir_.string(), "sh pane.sh"});
    if (started.exitStatus != 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(dir_ / "status")) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The window is read until two readings agree, so tmux has taken in all the output.
    std::optional<Pane> last;
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto now = capture();
      if (now && last && now->rows == last->rows && now->cursorRow == last->cursorRow &&
          now->cursorColumn == last->cursorColumn) {
        return now;
      }
      last = std::move(now);
    }
    return std::nullopt;
  }

  int exitStatus() const { return std::stoi(testing::readFile(dir_ / "status")); }

 private:
  std::optional<Pane> capture() const {
    const auto shown = command({"capture-pane", "-p", "-t", "jarvok"});
    const auto cursor = command({"display", "-p", "-t", "jarvok", "#{cursor_x} #{cursor_y}"});
    if (shown.exitStatus != 0 || cursor.exitStatus != 0) return std::nullopt;
    Pane pane;
    std::stringstream lines(shown.output);
    for (std::string line; std::getline(lines, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      pane.rows.push_back(line);
    }
    pane.rows.resize(25);
    std::stringstream(cursor.output) >> pane.cursorColumn >> pane.cursorRow;
    ++pane.cursorColumn;
    ++pane.cursorRow;
    return pane;
  }

  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
            "TMUX_TMPDIR=" + dir_.string()};
  }

  // The watchdog: a shell whose standard input is the reading end of a pipe. Its `read` returns
  // once the writing end, kept here and closed on exec, is closed: by the destructor, or by the
  // system when this process ends.
  void startWatchdog() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string tmux = "'" + program_ + "' -L " + socket_ + " -f /dev/null";
    const std::string script = "read ignored; for pid in $(" + tmux +
                               " list-panes -a -F '#{pane_pid}' 2>/dev/null); do "
                               "kill -KILL -- -$pid $pid 2>/dev/null; done; " +
                               tmux + " kill-server 2>/dev/null; exit 0";
    std::vector<std::string> env = environment();
    watchdog_ = ::fork();
    if (watchdog_ == 0) {
      ::dup2(fds[0], 0);  // dup2 clears close-on-exec on the copy
      ::close(fds[0]);
      ::close(fds[1]);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
      ::execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
      ::_exit(127);
    }
    ::close(fds[0]);
    watchdogPipe_ = fds[1];
  }

  std::string program_;
  std::filesystem::path dir_;
  std::string socket_;
  pid_t watchdog_ = -1;
  int watchdogPipe_ = -1;
};

std::string linesUpTo(int last, std::string_view lastText) {
  std::string text;
  for (int i = 1; i < last; ++i) text += "L" + std::to_string(i) + "\n";
  return text + std::string(lastText);
}

const std::string kStartLine =
    "SRV>:Jarvok V2.13Ca processing  started - by the Jarvok developers group";
// The end line of a run that held nothing, at any time of day (trailing blanks removed).
bool isQuietEndLine(const std::string& row) {
  const std::string head = "SRV>:Jarvok ran at (";
  const std::string tail = ")  0 Files processed";
  if (row.size() != head.size() + 8 + tail.size()) return false;
  if (row.compare(0, head.size(), head) != 0 ||
      row.compare(head.size() + 8, tail.size(), tail) != 0) {
    return false;
  }
  const std::string time = row.substr(head.size(), 8);
  for (std::size_t i = 0; i < time.size(); ++i) {
    const bool digit = time[i] >= '0' && time[i] <= '9';
    if ((i == 2 || i == 5) ? time[i] != ':' : !digit) return false;
  }
  return true;
}

class TerminalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = findProgram("tmux");
    if (!program) GTEST_SKIP() << "tmux is not installed";
    tmux.emplace(*program, dir);
  }

  // Rows from..to (1-based) of the window as expected.
  static void expectRows(const Pane& pane, int from, const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(pane.rows[static_cast<std::size_t>(from - 1) + i], rows[i])
          << "row " << from + static_cast<int>(i);
    }
  }

  TempDir dir;
  testing::HostFolder hostFolder{kLayout};
  const std::filesystem::path& host = hostFolder.path();
  std::optional<Tmux> tmux;
};

TEST_F(TerminalRunTest, AMissingParameterFileShowsItsLinesAndTheCursorGoesBack) {
  const auto pane = tmux->runJarvok(host, linesUpTo(10, "abcd"));
  ASSERT_TRUE(pane);
  EXPECT_EQ(tmux->exitStatus(), 0);
  // Three line ends scrolled the window: the start line went up from row 24 to row 21.
  expectRows(*pane, 1, {"L4", "L5", "L6", "L7", "L8", "L9", "abcd", ""});
  expectRows(*pane, 21,
             {kStartLine, "SRV>:Couldn't find PARMS.KV", "SRV>:Jarvok processing ended.", "", ""});
  EXPECT_EQ(pane->cursorRow, 10);
  EXPECT_EQ(pane->cursorColumn, 5);
}

TEST_F(TerminalRunTest, ARunShowsTheEndLineOnRow24AndTheCursorGoesBack) {
  writeQuietHost(hostFolder, "MSGINFO.KV");
  const auto pane = tmux->runJarvok(host, linesUpTo(10, "abcd"));
  ASSERT_TRUE(pane);
  EXPECT_EQ(tmux->exitStatus(), 0);
  expectRows(*pane, 1, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "abcd", ""});
  EXPECT_TRUE(isQuietEndLine(pane->rows[23])) << pane->rows[23];
  EXPECT_EQ(pane->rows[22], "");
  EXPECT_EQ(pane->rows[24], "");
  EXPECT_EQ(pane->cursorRow, 10);
  EXPECT_EQ(pane->cursorColumn, 5);
}

TEST_F(TerminalRunTest, AHostCursorOnRow25ScrollsTheWindowOnceAndIsRestoredToRow25) {
  writeQuietHost(hostFolder, "MSGINFO.KV");
  const auto pane = tmux->runJarvok(host, linesUpTo(25, "last"));
  ASSERT_TRUE(pane);
  EXPECT_EQ(tmux->exitStatus(), 0);
  expectRows(*pane, 1, {"L2", "L3"});
  expectRows(*pane, 22, {"L23", "L24"});
  EXPECT_TRUE(isQuietEndLine(pane->rows[23])) << pane->rows[23];
  EXPECT_EQ(pane->rows[24], "last");
  EXPECT_EQ(pane->cursorRow, 25);
  EXPECT_EQ(pane->cursorColumn, 5);
}

TEST_F(TerminalRunTest, AScreeningFailureShowsTheErrorLineAboveTheEndLine) {
  writeQuietHost(hostFolder, "NODIR\\MSGINFO.KV");
  const auto pane = tmux->runJarvok(host, linesUpTo(10, "abcd"));
  ASSERT_TRUE(pane);
  EXPECT_EQ(tmux->exitStatus(), 0);
  expectRows(*pane, 1, {"L4"});
  expectRows(*pane, 7, {"abcd"});
  expectRows(*pane, 21, {kStartLine, "Error # 76 Msg.#  Aborted", ""});
  EXPECT_TRUE(isQuietEndLine(pane->rows[23])) << pane->rows[23];
  EXPECT_EQ(pane->cursorRow, 10);
  EXPECT_EQ(pane->cursorColumn, 5);
}

TEST_F(TerminalRunTest, TheTerminalScrollsItsWholeScreenAgainAfterTheRun) {
  writeQuietHost(hostFolder, "MSGINFO.KV");
  // A line end on the last row scrolls the whole screen only if the run reset the region.
  const auto pane = tmux->runJarvok(host, linesUpTo(10, "abcd"), "printf '\\033[25;1H\\nX'");
  ASSERT_TRUE(pane);
  EXPECT_EQ(tmux->exitStatus(), 0);
  expectRows(*pane, 1, {"L2"});
  EXPECT_TRUE(isQuietEndLine(pane->rows[22])) << pane->rows[22];
  EXPECT_EQ(pane->rows[24], "X");
}

// A test process that is killed (as ctest does at a test's timeout) leaves neither the tmux server
// nor the program in its window running.
TEST(TmuxWatchdogTest, AKilledTestProcessLeavesNoServerAndNoWindowProgram) {
  const auto program = findProgram("tmux");
  if (!program) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const pid_t test = ::fork();
  if (test == 0) {
    Tmux tmux(*program, dir);
    testing::writeFile(dir / "pane.sh",
                       "echo $$ > pane.tmp; mv pane.tmp pane.pid; exec sleep 600\n");
    tmux.command({"new-session", "-d", "-s", "w", "-c", dir.path().string(), "sh pane.sh"});
    for (int round = 0; round < 500 && !std::filesystem::exists(dir / "pane.pid"); ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::raise(SIGKILL);  // no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(std::filesystem::exists(dir / "pane.pid")) << "the window program never started";
  const pid_t pane = std::stoi(testing::readFile(dir / "pane.pid"));
  const std::vector<std::string> hasSession = {"-L", "jarvok-test-" + std::to_string(test), "-f",
                                               "/dev/null", "has-session"};
  const std::vector<std::string> environment = {"TMUX_TMPDIR=" + dir.path().string()};
  bool paneGone = false;
  bool serverGone = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(paneGone && serverGone) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    paneGone = ::kill(pane, 0) != 0 && errno == ESRCH;
    serverGone = testing::runProgram(*program, hasSession, dir.path(), environment).exitStatus != 0;
  }
  EXPECT_TRUE(paneGone) << "the program in the window still runs";
  EXPECT_TRUE(serverGone) << "the tmux server still runs";
  if (!paneGone) ::kill(pane, SIGKILL);
}

TEST(PipedConsoleTest, APipeGetsTheStreamFormWithoutTerminalCommands) {
  TempDir dir;
  const auto result = testing::runJarvokBinary(dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, kStartLine + std::string(8, ' ') +
                               "\r\nSRV>:Couldn't find PARMS.KV\r\n" +
                               "SRV>:Jarvok processing ended." + std::string(40, ' ') + "\r\n");
}

}  // namespace
}  // namespace jarvok
