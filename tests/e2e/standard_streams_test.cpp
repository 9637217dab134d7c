// The jarvok binary's standard streams: what it writes to standard error (nothing, unless the
// console itself fails), a standard output whose reader is gone, and the time it shows, which is
// the local time of the machine's zone and not UTC.
#include <gtest/gtest.h>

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
