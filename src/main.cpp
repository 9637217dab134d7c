// jarvok: builds the platform, hands over to the run driver and returns its exit status.
//
// The host starts Jarvok without arguments and may pass arguments of its own, which are ignored.
// Only a sole argument asking for help or the version is answered, on standard output, before
// anything else is opened: no file, no terminal query, no log. A command line with any other
// argument that starts with "--" is refused the same way, with a line on standard error and exit
// status 2. Then a run as root becomes the
// user it runs as (platform/run_user.hpp), before the terminal, the speaker or the log is opened.
//
// Standard output goes to the terminal screen when it is a terminal, else it is the stream; on
// either the message numbers are gathered (the console model says when they are written).
// A closed pipe on standard output is a failure of the console (not a signal that kills the
// process), so the run can still end in order.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/version.hpp"
#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/run_user.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"

#ifndef JARVOK_PROJECT_VERSION
#error "JARVOK_PROJECT_VERSION must be defined by the build"
#endif

namespace {

constexpr std::string_view kHelpText =
    "Usage: jarvok\n"
    "Screens the new messages of the KV host in the current directory for the stop strings of\n"
    "its stop list, holds each message in which one occurs and reports it to the sysop in\n"
    "STOP.OUT. The host runs it with no arguments; arguments in the host's own form are\n"
    "ignored, and any other option that starts with \"--\" is refused.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Every run is recorded in the system log (facility mail, identity jarvok):\n"
    "  journalctl -t jarvok\n"
    "To see what the stop list would hold without writing anything: jarvok-check.\n"
    "See jarvok(1).\n";

// The text asked for by a sole argument --help, -h, --version or -V; empty for anything else.
std::string answerFor(int argc, char** argv) {
  if (argc != 2) return {};
  const std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") return std::string(kHelpText);
  if (argument == "--version" || argument == "-V") {
    return "jarvok " JARVOK_PROJECT_VERSION " (Jarvok " + std::string(jarvok::kVersionText) + ")\n";
  }
  return {};
}

// Exit status of a command line that is refused.
constexpr int kExitUsage = 2;

// Why the command line is refused, in one line; empty when it is not. The host passes its own
// arguments (none, or words and DOS-style switches), which are ignored; an argument that starts
// with "--" is an option of this system, and one that is not a sole --help or --version is a
// mistake to tell rather than a run to make.
std::string refusalFor(int argc, char** argv) {
  if (argc == 2 && !answerFor(argc, argv).empty()) return {};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--")) continue;
    const bool known = argument == "--help" || argument == "--version";
    return "jarvok: " +
           (known ? std::string(argument) + " takes no other arguments"
                  : "unknown option " + std::string(argument)) +
           "; nothing was run (jarvok --help tells the options)\n";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string answer = answerFor(argc, argv); !answer.empty()) {
    const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    return std::fflush(stdout) == 0 && written ? 0 : 1;
  }
  if (const std::string refusal = refusalFor(argc, argv); !refusal.empty()) {
    std::fwrite(refusal.data(), 1, refusal.size(), stderr);
    return kExitUsage;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A run as root becomes the host folder's owner before anything at all is opened.
  const char* const namedUser = std::getenv(jarvok::platform::kRunUserVariable);
  const auto user = jarvok::platform::becomeRunUser(namedUser != nullptr ? namedUser : "");
  jarvok::platform::PosixFileSystem fileSystem;
  const auto drives = jarvok::platform::DriveTable::fromEnvironment();
  jarvok::platform::SystemClock clock;
  auto speaker = jarvok::platform::openSystemSpeaker();
  auto screen = jarvok::platform::openTerminalScreen();
  jarvok::platform::StandardOutputStream stream;
  jarvok::platform::StandardErrorStream diagnostics;
  jarvok::platform::SystemMonotonicClock elapsed;
  jarvok::Console console =
      screen ? jarvok::Console(*screen, elapsed) : jarvok::Console(stream, elapsed);
  // Under a service manager that gives standard output to the journal, the console's lines go
  // there as plain lines; the host's stream is never the journal.
  if (!screen && jarvok::platform::standardOutputIsJournal()) console.writePlainLines();
  const auto log = jarvok::platform::openSystemLog(clock);
  jarvok::Platform platform{fileSystem, drives, console, clock, *speaker, *log};
  platform.user = &user;
  platform.failureStatus = jarvok::failureExitStatus(std::getenv(jarvok::kFailureStatusVariable));
  return jarvok::runJarvok(platform, diagnostics);
}
