// The jarvok binary's standard streams: what it writes to standard error (nothing, unless the
// console itself fails), a standard output whose reader is gone, and the time it shows, which is
// the local time of the machine's zone and not UTC.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <time.h>

#include <ctime>
#include <string>
#include <vector>

#include "e2e/e2e_host.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

// A host with one message that is held.
void heldMessageHost(HostFolder& host) {
  host.standardParameters();
  host.stopList("0", {"SPAM"});
  host.messages({{.number = 6, .title = "spam"}});
}

TEST(StandardStreams, EveryEndingOfARunWritesNothingToStandardError) {
  struct Case {
    const char* name;
    void (*host)(HostFolder&);
    std::string consoleLine;  // a line the console shows for this ending
  } const cases[] = {
      {"a clean run", heldMessageHost, " 1 Files processed"},
      {"a configuration failure", [](HostFolder&) {}, "SRV>:Couldn't find PARMS.KV"},
      {"a screening failure",
       [](HostFolder& host) {
         heldMessageHost(host);
         std::filesystem::remove_all(host.dir() / "MAIL" / "KV6.MSG");
         std::filesystem::create_directories(host.dir() / "MAIL" / "KV6.MSG");
       },
       "Error # 75 Msg.# 6 Aborted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolder host;
    c.host(host);
    const ProcessResult result = runIn(host);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find(c.consoleLine), std::string::npos) << visible(result.output);
    EXPECT_EQ(result.errors, "");
  }
}

// Standard output given to the journal by the service manager (JOURNAL_STREAM names its device
// and inode): the failure ending is plain lines, no bell byte, no CR, no empty line. Named for
// any other file, or unset, the stream is the host's, byte for byte.
TEST(StandardStreams, AStreamTheJournalReadsGetsPlainLinesAndTheHostsStreamStaysAsItIs) {
  const TempDir outside;
  const std::string console = (outside.path() / "console").string();
  const std::string other = (outside.path() / "other").string();
  outside.write("other", "");
  const auto idOf = [](const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  };
  const auto runInto = [&](const std::string& journalFile) {
    HostFolder host;
    heldMessageHost(host);
    std::filesystem::remove_all(host.dir() / "MAIL" / "KV6.MSG");
    std::filesystem::create_directories(host.dir() / "MAIL" / "KV6.MSG");
    outside.write("console", "");
    std::vector<std::string> environment;
    if (!journalFile.empty()) environment.push_back("JOURNAL_STREAM=" + idOf(journalFile));
    const ProcessResult result =
        runProgram("/bin/sh", {"-c", "exec \"$0\" >>\"$1\"", JARVOK_BINARY, console}, host.path(),
                   environment);
    EXPECT_EQ(result.exitStatus, 0);
    return maskConsole(readFile(console));
  };
  const std::string host = startLine() + "\r\n6\aError # 75 Msg.# 6 Aborted \r\n\r\n" + endLine(0);
  EXPECT_EQ(runInto(""), host);
  EXPECT_EQ(runInto(other), host);
  std::string plain = host;
  plain.replace(plain.find("\r\n6\a"), 4, "\n6\n");
  plain.replace(plain.find(" \r\n\r\n"), 5, " \n");
  EXPECT_EQ(runInto(console), plain);
}

TEST(StandardStreams, AStandardOutputWithoutAReaderEndsTheRunWith255AndALineOnStandardError) {
  HostFolder host;
  heldMessageHost(host);
  const std::string index = host.index();
  const ProcessResult result = runJarvokBinary(host.path(), {}, StandardOutput::closedPipe);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.errors, "SRV>:Jarvok stopped: Error # 57 while handling Error # 57 \n");
  // The start line already failed: nothing was screened, held or rewritten.
  EXPECT_EQ(host.stopListFile(), crlf({"0", "SPAM"}));
  EXPECT_EQ(host.index(), index);
  EXPECT_FALSE(host.hasReport());
}

// Started with standard input closed, as some schedulers start programs, the run's first file
// gets descriptor 0: every file the run makes comes out as it does with standard input open,
// whether the lock's folder, the report or the stop list's temporary gets that descriptor.
TEST(StandardStreams, ARunStartedWithStandardInputClosedDoesWhatAnyRunDoes) {
  struct Case {
    const char* name;
    HostLayout layout;
    std::vector<std::string> parameters;
  } const cases[] = {
      {"the stop list in its own folder", {}, {}},
      {"everything in the host folder",
       {.stopList = "STOPLIST.CFG", .index = "MESSAGES.IDX", .bodies = "."},
       {";JARVOK_DIR = ", "KV_SIGN = N0CALL", "MSG_FILE = MESSAGES.IDX", "MSG_DIR = "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string index[2];
    std::string stopList[2];
    std::string report[2];
    std::string console[2];
    for (const StandardInput input : {StandardInput::null, StandardInput::closed}) {
      const int i = input == StandardInput::closed ? 1 : 0;
      HostFolder host(c.layout);
      if (c.parameters.empty()) {
        host.standardParameters();
      } else {
        host.parameters({c.parameters[0], c.parameters[1], c.parameters[2], c.parameters[3]});
      }
      host.stopList("5", {"SPAM", "Money"});
      host.messages({{.number = 6, .title = "spam"},
                     {.number = 7},
                     {.number = 8, .text = "Make money fast\r\n"}});
      const ProcessResult result = runJarvokBinary(host.path(), {}, StandardOutput::pipe, input);
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.errors, "");
      index[i] = host.index();
      stopList[i] = host.stopListFile();
      report[i] = host.hasReport() ? maskedReport(host) : "(none)";
      console[i] = maskConsole(result.output);
    }
    EXPECT_EQ(stopList[1], crlf({" 8", "SPAM", "Money"}));
    EXPECT_EQ(stopList[1], stopList[0]);
    EXPECT_EQ(index[1], index[0]);
    EXPECT_NE(report[0].find("as Msg.# 8 "), std::string::npos) << report[0];
    EXPECT_EQ(report[1], report[0]);
    EXPECT_EQ(console[1], console[0]);
  }
}

// "hh:mm:ss" and "MM-DD-YYYY" of an instant in a zone `eastSeconds` east of UTC.
struct ZoneReading {
  std::string time;
  std::string date;
};
ZoneReading readingAt(time_t instant, long eastSeconds) {
  const time_t shifted = instant + eastSeconds;
  tm parts{};
  gmtime_r(&shifted, &parts);
  char time[16];
  char date[16];
  std::strftime(time, sizeof time, "%H:%M:%S", &parts);
  std::strftime(date, sizeof date, "%m-%d-%Y", &parts);
  return {time, date};
}

// The end line and the report show the local time of the zone in TZ, whatever its offset from
// UTC; the zones are given by their rule, so no zone database is needed.
TEST(StandardStreams, TheRunShowsTheLocalTimeOfItsZone) {
  for (const auto& c : kOffsetZones) {
    SCOPED_TRACE(c.tz);
    HostFolder host;
    heldMessageHost(host);
    const time_t before = clockSecondsNow();
    const ProcessResult result = runJarvokBinary(host.path(), {std::string("TZ=") + c.tz});
    const time_t after = clockSecondsNow();
    ASSERT_EQ(result.exitStatus, 0);
    const std::string report = host.dir().read("STOP.OUT");
    // The times shown are rounded to the nearest second: up to one second past `after`. The
    // report entry and the end line are read at two moments, which may fall in two seconds.
    bool endLineFound = false;
    bool entryFound = false;
    for (time_t t = before; t <= after + 1; ++t) {
      const ZoneReading local = readingAt(t, c.eastSeconds);
      endLineFound |= result.output.find("ran at (" + local.time + ")") != std::string::npos;
      entryFound |= report.find("on " + local.date + " at " + local.time) != std::string::npos;
    }
    EXPECT_TRUE(endLineFound && entryFound) << readingAt(before, c.eastSeconds).time << " to "
                                            << readingAt(after, c.eastSeconds).time << "\n"
                                            << visible(result.output) << "\n"
                                            << visible(report);
  }
}

}  // namespace
}  // namespace jarvok::testing
