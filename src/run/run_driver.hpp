// The run driver: Jarvok's one sequence of work. Start here.
//
// One run: the start line; the configuration phase (parameter file, stop list, report header);
// the screening pass; the finish (stop list rewrite, empty report removed); the end line; exit.
// A failure in the configuration phase ends the run with the "Couldn't find" lines; one in the
// screening phase ends the pass with the "Error #" line and the finish runs as usual.
//
// Failure endings, exactly:
// - Configuration phase (and the start line before it): a 2000 Hz tone of 2 clock ticks is
//   started, the lines "SRV>:Couldn't find <name>" and "SRV>:Jarvok processing ended." follow,
//   all files are closed, the cursor goes back where the host left it, exit status 0. Nothing
//   is rewritten.
// - Screening phase: all files are closed, the bell sounds, the line "Error # <n> Msg.# <digits>
//   Aborted " and an empty line follow, the end line will show 0 files, and the stop list keeps
//   the high-water mark it had when loaded, so the messages the pass did not reach are screened
//   by the next run. Then the finish runs.
// - Finish (stop list rewrite, report removal, end line, cursor restore): a failure there is
//   handled like a screening-phase failure (without touching the high-water mark, which the
//   finished pass set rightly) and the finish runs once more from its start. In that second run
//   a failing step is handled the same way and passed over, and the finish goes on with its next
//   step; so every finish step is tried at most twice and the run always ends.
// - A failure while one of these handlings runs ends the run at once with exit status 255: the
//   line "SRV>:Jarvok stopped: Error # <m> while handling Error # <n>" goes to the console, or,
//   when the console cannot take it, to the diagnostics stream; files are closed and the cursor
//   restored as far as still possible. An exception that is no failure of the system (a fault of
//   the program) ends the run the same way, with a line that says so.
#pragma once

#include <string>
#include <string_view>

#include "base/date_time.hpp"
#include "base/version.hpp"
#include "platform/screen.hpp"
#include "run/run_context.hpp"

namespace jarvok {

// The authorship notice of the start line: 33 characters.
inline constexpr std::string_view kAuthorshipNotice = " - by the Jarvok developers group";
inline constexpr int kToneHertz = 2000;
inline constexpr int kToneClockTicks = 2;
inline constexpr int kExitAborted = 255;

// The start line as written: its first 80 characters.
std::string startLine();
// The end line as written: its first 80 characters, with the time of `now` and the count.
std::string endLine(const LocalTime& now, float heldCount);

// The environment variable through which a service asks for a failed run's exit status.
inline constexpr const char* kFailureStatusVariable = "JARVOK_FAILURE_STATUS";
// The exit status its value asks for: a whole number from 1 to 254, written in decimal digits
// alone; 0 (the host's) for no value and for any other.
int failureExitStatus(const char* value);

// Runs once and gives the exit status: 0 after a run that ended without a failure; after one that
// ended with a "Couldn't find" or "Error #" line, the platform's failureStatus (0 unless the
// service asked for another); 255 after a failure inside a failure handling. `diagnostics` takes
// the last line of a run whose console failed.
int runJarvok(Platform platform, platform::Stream& diagnostics);
// As above, with no stream for diagnostics.
int runJarvok(Platform platform);

}  // namespace jarvok
