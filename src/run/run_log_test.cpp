/*
 * Checks the wording of the log lines by comparing each returned string whole, so a changed space,
 * field name or order of fields fails a test. The tests hand plain values to the line functions
 * and write nothing to the system log. Most expected texts are raw string literals: a backslash in
 * them is a backslash in the log line, not an escape of the C++ source.
 */
#include "run/run_log.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failure.hpp"

namespace jarvok {
namespace {

TEST(RunLog, StartHoldAndEndLines) {
  EXPECT_EQ(startLogLine("/srv/kv", "kv"), R"(start folder="/srv/kv" version=V2.13Ca user="kv")");
  // A quote becomes \" while the line feed and the tab become \x0A and \x09, so a name can neither
  // close its field early nor split the line in two.
  EXPECT_EQ(startLogLine("/srv/k\"v\n", "k\tv"),
            R"(start folder="/srv/k\"v\x0A" version=V2.13Ca user="k\x09v")");
  EXPECT_EQ(refusedLogLine("/srv/kv", "every user may write it"),
            R"(refused folder="/srv/kv" reason="every user may write it")");

  IndexRecord record;
  record.number = 1260;
  record.numberDigits = "1260";
  record.toAddress = "ALL";
  record.fromCall = "N9SPM";
  record.title = "Cheap\x07meds";
  EXPECT_EQ(holdLogLine(record, {Place::text, 3, 57, "VIA\"GRA"}),
            R"(held 1260 FROM="N9SPM" TO="ALL" ENTRY=3 STRING="VIA\"GRA" PLACE=Text POS=57 )"
            R"(TITLE="Cheap\x07meds")");

  EXPECT_EQ(endLogLine("/srv/kv", {27, 3, 1234.0F, 1260.0F}),
            R"(end folder="/srv/kv" screened=27 held=3 high-water=1234 new-high-water=1260)");
  // Empty braces leave both optional marks unset, and these print as "-"; the counts have no unset
  // state and print 0.
  EXPECT_EQ(endLogLine("/srv/kv", {}),
            R"(end folder="/srv/kv" screened=0 held=0 high-water=- new-high-water=-)");
}

TEST(RunLog, FailureLineNamesKindFileAndSystemError) {
  struct Case {
    const char* name;
    LoggedFailure failure;
    std::string line;
    platform::LogPriority priority;
  };
  // A system error number other than 0 decides the ERROR text; with 0 the failure's own words
  // stand there. The backslashes of a DOS path come out doubled by the escaping, and the drive
  // letter is given in upper case: c: in DOS reads C: in ERROR.
  const std::vector<Case> cases = {
      {"missing stop list",
       {failure::kFileNotFound, RunPhase::configuration, "the stop list", "STOP\\STOPLIST.CFG",
        "/srv/kv/STOP/STOPLIST.CFG", ENOENT},
       R"(failure 53 PHASE=configuration KIND="file not found" ROLE="the stop list" )"
       R"(DOS="STOP\\STOPLIST.CFG" PATH="/srv/kv/STOP/STOPLIST.CFG" )"
       R"(ERROR="No such file or directory")",
       platform::LogPriority::error},
      {"screening, no system error: the failure's own text",
       {failure::kPathNotFound, RunPhase::screening, "the message body", "NO\\KV7.MSG",
        "/srv/kv/NO/KV7.MSG", 0},
       R"(failure 76 PHASE=screening KIND="path not found" ROLE="the message body" )"
       R"(DOS="NO\\KV7.MSG" PATH="/srv/kv/NO/KV7.MSG" ERROR="path not found")",
       platform::LogPriority::warning},
      {"a drive not mapped: its letter, and no path on this system",
       {failure::kDeviceUnavailable, RunPhase::configuration, "the message index",
        "c:\\KV\\MSGINFO.KV", "", 0},
       R"(failure 68 PHASE=configuration KIND="device unavailable" ROLE="the message index" )"
       R"(DOS="c:\\KV\\MSGINFO.KV" PATH="" ERROR="drive C: not mapped")",
       platform::LogPriority::error},
      {"finish, no file",
       {failure::kDiskFull, RunPhase::finish, "", "", "", ENOSPC},
       R"(failure 61 PHASE=finish KIND="disk full" ROLE="" DOS="" PATH="" )"
       R"(ERROR="No space left on device")",
       platform::LogPriority::error},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureLogLine(c.failure), c.line) << c.name;
    EXPECT_EQ(failurePriority(c.failure.phase), c.priority) << c.name;
  }
}

TEST(RunLog, StopLine) {
  EXPECT_EQ(stopLogLine(57, 53), "stopped failure 57 while handling failure 53");
}

}  // namespace
}  // namespace jarvok
