// End-to-end runs of the jarvok binary with a system logger of the test's own: a Unix datagram
// socket the run is pointed at with JARVOK_LOG_SOCKET, read by a thread of the test.
//
// The hold lines are judged by what must hold every time: they are exactly the lines
// jarvok-check lists for the same host before the run, and name exactly the records whose hold
// bytes the run changed. With JARVOK_E2E_PROGRAMS set to a folder, the programs there (an
// installed package, say) are run instead of those built with the tests.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "e2e/e2e_host.hpp"
#include "msgbase/index_layout.hpp"
#include "msgbase/index_record.hpp"
#include "screening/hold_line.hpp"
#include "support/log_listener.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExampleHost = fs::path(JARVOK_SOURCE_DIR) / "examples/host";

std::string program(const char* name, const char* built) {
  const char* folder = std::getenv("JARVOK_E2E_PROGRAMS");
  if (folder == nullptr || *folder == '\0') return built;
  return (fs::path(folder) / name).string();
}
const std::string kJarvok = program("jarvok", JARVOK_BINARY);
const std::string kJarvokCheck = program("jarvok-check", JARVOK_CHECK_BINARY);

// The texts of the datagrams, after checking that each is a mail line of jarvok from one process,
// with the severity given for it (info when not given).
std::vector<std::string> textsOf(const std::vector<std::string>& datagrams,
                                 const std::vector<int>& severities = {}) {
  std::vector<std::string> texts;
  std::optional<long> processId;
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    const auto parts = parseLogDatagram(datagrams[i]);
    if (!parts) {
      ADD_FAILURE() << "not a log datagram: " << visible(datagrams[i]);
      continue;
    }
    EXPECT_EQ(parts->facility, 2) << datagrams[i];
    EXPECT_EQ(parts->severity, i < severities.size() ? severities[i] : 6) << datagrams[i];
    EXPECT_EQ(parts->identity, "jarvok") << datagrams[i];
    if (!processId) processId = parts->processId;
    EXPECT_EQ(parts->processId, *processId) << datagrams[i];
    texts.push_back(parts->text);
  }
  return texts;
}

std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

// The record numbers whose hold marker a run set.
std::set<std::string> heldNumbers(const std::string& before, const std::string& after) {
  std::set<std::string> numbers;
  for (std::size_t base = kIndexRecordLength; base + kIndexRecordLength <= after.size();
       base += kIndexRecordLength) {
    if (before.compare(base, kIndexRecordLength, after, base, kIndexRecordLength) == 0) continue;
    IndexRecordBytes bytes{};
    std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(base), kIndexRecordLength,
                bytes.begin());
    numbers.insert(decodeIndexRecord(bytes).numberDigits);
  }
  return numbers;
}

TEST(SystemLogEndToEnd, ExampleHostLogsEveryHoldAsTheCheckListsIt) {
  TempDir dir;
  fs::copy(kExampleHost, dir.path(), fs::copy_options::recursive);
  const std::string folder = fs::canonical(dir.path()).string();
  const std::string indexBefore = dir.read("MAIL/MESSAGES.IDX");

  const ProcessResult check = runProgram(kJarvokCheck, {}, dir.path());
  ASSERT_EQ(check.exitStatus, 0) << check.output;
  std::vector<std::string> listed = linesOf(check.output);
  ASSERT_FALSE(listed.empty());
  const std::string summary = listed.back();  // "# screened=... new-high-water=..."
  listed.pop_back();

  LogListener listener;
  const ProcessResult run =
      runProgram(kJarvok, {}, dir.path(), {"JARVOK_LOG_SOCKET=" + listener.socketPath()});
  ASSERT_EQ(run.exitStatus, 0);
  const std::vector<std::string> texts = textsOf(listener.collect());

  ASSERT_GE(texts.size(), 2U);
  EXPECT_EQ(texts.front(), "start folder=" + quotedText(folder) +
                               " version=" + std::string(kVersionText) +
                               " user=" + quotedText(::getpwuid(::geteuid())->pw_name));
  EXPECT_EQ(texts.back(), "end folder=" + quotedText(folder) + summary.substr(1));
  std::vector<std::string> holds;
  std::set<std::string> loggedNumbers;
  for (std::size_t i = 1; i + 1 < texts.size(); ++i) {
    ASSERT_TRUE(texts[i].starts_with("held ")) << texts[i];
    holds.push_back(texts[i].substr(5));
    loggedNumbers.insert(holds.back().substr(0, holds.back().find(' ')));
  }
  EXPECT_EQ(holds, listed);
  EXPECT_EQ(loggedNumbers, heldNumbers(indexBefore, dir.read("MAIL/MESSAGES.IDX")));
  EXPECT_EQ(holds.size(), 8U) << "the example host holds eight messages";
}

TEST(SystemLogEndToEnd, FailuresAreLoggedWithThePathAndTheSystemError) {
  struct Case {
    const char* name;
    bool withStopList;
    std::vector<std::string> parameters;
    std::string failure;  // the failure line, with <dir> for the host folder
    int severity;
  };
  const std::vector<Case> cases = {
      {"a missing stop list",
       false,
       {";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
        "MSG_DIR = MAIL\\"},
       R"(failure 53 PHASE=configuration KIND="file not found" ROLE="the stop list" )"
       R"(DOS="JARVOK\\STOPLIST.CFG" PATH="<dir>/JARVOK/STOPLIST.CFG" )"
       R"(ERROR="No such file or directory")",
       3},
      {"a message folder that is not there",
       true,
       {";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
        "MSG_DIR = NOMAIL\\"},
       R"(failure 76 PHASE=screening KIND="path not found" ROLE="the message body" )"
       R"(DOS="NOMAIL\\KV102.MSG" PATH="<dir>/NOMAIL/KV102.MSG" )"
       R"(ERROR="No such file or directory")",
       4},
  };
  for (const Case& c : cases) {
    HostFolder host;
    if (c.withStopList) host.stopList("100", {"SPAM"});
    fs::create_directories(host.dir() / "JARVOK");
    host.messages({{.number = 101, .title = "spam"}, {.number = 102}});
    std::string parameters;
    for (const auto& line : c.parameters) parameters += line + "\r\n";
    host.dir().write("PARMS.KV", parameters);
    std::string expected = c.failure;
    const std::string folder = fs::canonical(host.path()).string();
    expected.replace(expected.find("<dir>"), 5, folder);

    LogListener listener;
    const ProcessResult run =
        runProgram(kJarvok, {}, host.path(), {"JARVOK_LOG_SOCKET=" + listener.socketPath()});
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    const std::vector<std::string> texts = textsOf(listener.collect(), {6, c.severity, 6});
    ASSERT_EQ(texts.size(), 3U) << c.name;
    EXPECT_EQ(texts[1], expected) << c.name;
    EXPECT_TRUE(texts[2].starts_with("end folder=")) << texts[2];
  }
}

TEST(SystemLogEndToEnd, ConsoleAndFilesAreTheSameWithAndWithoutALogger) {
  // The same host three times: with a logger, with a socket path nobody is bound to, and with
  // the system's logger (which may or may not be there).
  struct Outcome {
    ProcessResult run;
    std::string index;
    std::string stopList;
    std::string report;
  };
  auto runOnce = [](const std::vector<std::string>& environment) {
    HostFolder host;
    host.standardParameters();
    host.stopList("100", {"SPAM", "% HAM %"});
    host.messages({{.number = 101, .title = "spam"},
                   {.number = 102, .text = "a ham radio\r\n"},
                   {.number = 103}});
    Outcome out{runProgram(kJarvok, {}, host.path(), environment), host.index(),
                host.stopListFile(), maskedReport(host)};
    out.run.output = maskConsole(out.run.output);
    return out;
  };
  LogListener listener;
  const Outcome logged = runOnce({"JARVOK_LOG_SOCKET=" + listener.socketPath()});
  TempDir nowhere;
  const Outcome unheard = runOnce({"JARVOK_LOG_SOCKET=" + (nowhere / "log").string()});
  const Outcome system = runOnce({});
  EXPECT_EQ(textsOf(listener.collect()).size(), 4U) << "start, two holds, end";
  for (const Outcome* other : {&unheard, &system}) {
    EXPECT_EQ(other->run.exitStatus, logged.run.exitStatus);
    EXPECT_EQ(other->run.output, logged.run.output);
    EXPECT_EQ(other->index, logged.index);
    EXPECT_EQ(other->stopList, logged.stopList);
    EXPECT_EQ(other->report, logged.report);
  }
  EXPECT_EQ(logged.run.output, startLine() + "\r\n103102101\r\n" + endLine(2));
}

}  // namespace
}  // namespace jarvok::testing
