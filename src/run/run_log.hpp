// The run's record in the system log: the lines a run writes there, so that what was held, and
// when, can be told long after the report was started afresh.
//
// One line at the start (naming the user the run is), one for each message held (as it is held),
// one for each failure, one at the end; in place of the end line, one when the run stops with exit
// status 255. Texts from the host's files are escaped as in jarvok-check's lines
// (screening/hold_line.hpp), so each line is printable ASCII:
//
//   start folder="/srv/kv" version=V2.13Ca user="kv"
//   refused folder="/srv/kv" reason="refusing to run as root: ..."  (before its failure line)
//   held 1260 FROM="N9SPM" TO="ALL" ENTRY=3 STRING="VIAGRA" PLACE=Text POS=57 TITLE="Cheap meds"
//   failure 53 PHASE=configuration KIND="file not found" ROLE="the stop list"
//       DOS="STOP\STOPLIST.CFG" PATH="/srv/kv/STOP/STOPLIST.CFG"
//       ERROR="No such file or directory"                                        (one line)
//   end folder="/srv/kv" screened=27 held=3 high-water=1234 new-high-water=1260
//   stopped failure 57 while handling failure 53
//
// A failure's ERROR is the system's text for the error it came from or, for one that came from no
// system call, the failure's own description ("drive C: not mapped" for a path on a drive that
// is not mapped, with its letter). DOS is the path as the host's files name it, PATH the file on
// this system (empty where no file can be found for it, as on a drive not mapped).
//
// The start, hold and end lines have priority info; a failure of the screening phase has priority
// warning (the next run screens what this one did not reach), any other failure, the refusal and
// the stop line priority err.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/index_record.hpp"
#include "platform/system_log.hpp"
#include "screening/finding.hpp"

namespace jarvok {

// `user` is who the run is (platform/run_user.hpp).
std::string startLogLine(std::string_view folder, std::string_view user);
// A root run that would not become a user who may run in the folder (platform/run_user.hpp).
std::string refusedLogLine(std::string_view folder, std::string_view why);
std::string holdLogLine(const IndexRecord& record, const Finding& finding);

// The phase of the run a failure ended.
enum class RunPhase { configuration, screening, finish };

// A failure as the log tells it.
struct LoggedFailure {
  int number = 0;
  RunPhase phase = RunPhase::configuration;
  std::string_view role;  // what the file it concerns is to the host; empty for none
  std::string dosPath;    // that file's DOS path; empty for none
  std::string path;       // that file's path on this system; empty for none
  int systemError = 0;    // the system's error number it came from; 0 for none
};
std::string failureLogLine(const LoggedFailure& failure);

// The run screened less than the stop list asks for (priority warning): new messages passed over
// for want of their body file, with how many, the first numbers, the message folder as the
// parameter file gives it and the first body's path as looked for, here and on this system;
//   missing-bodies count=14 first="1029 1028 1027 1026 1025" MSG_DIR="MAIL"
//       DOS="MAILKV1029.MSG" PATH="/srv/kv/MAILKV1029.MSG"                    (one line)
struct MissingBodies {
  int count = 0;
  std::vector<std::string> firstNumbers;
  std::string messageDirectory;
  std::string firstDosPath;
  std::string firstPath;
};
std::string missingBodiesLogLine(const MissingBodies& missing);
// The stop list's mark stood above the newest message, so nothing counted as new; the run stores
// the newest message's number:
//   mark-above-newest high-water=2000 newest=1029
std::string markAboveNewestLogLine(float highWaterMark, float newest);
platform::LogPriority failurePriority(RunPhase phase);

// The counts of the end line. The marks are absent when the stop list was never loaded.
struct RunTally {
  int screened = 0;  // messages whose text was searched
  int held = 0;      // messages held, also when a failure followed
  std::optional<float> highWaterMark;
  std::optional<float> newHighWaterMark;
};
std::string endLogLine(std::string_view folder, const RunTally& tally);

// `raised` while `handled` was being handled.
std::string stopLogLine(int raised, int handled);
// An exception that is no failure of the system ended the run.
inline constexpr std::string_view kInternalFaultLogLine = "stopped internal fault";

}  // namespace jarvok
