// jarvok: builds the platform, hands over to the run driver and returns its exit status.
//
// Standard output goes to the terminal screen when it is a terminal, else it is the stream, on
// which the message numbers are gathered (the console model says when they are written).
// A closed pipe on standard output is a failure of the console (not a signal that kills the
// process), so the run can still end in order.
#include <csignal>
#include <memory>

#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  jarvok::platform::PosixFileSystem fileSystem;
  const auto drives = jarvok::platform::DriveTable::fromEnvironment();
  jarvok::platform::SystemClock clock;
  auto speaker = jarvok::platform::openSystemSpeaker();
  auto screen = jarvok::platform::openTerminalScreen();
  jarvok::platform::StandardOutputStream stream;
  jarvok::platform::StandardErrorStream diagnostics;
  jarvok::platform::SystemMonotonicClock elapsed;
  jarvok::Console console = screen ? jarvok::Console(*screen) : jarvok::Console(stream, elapsed);
  return jarvok::runJarvok({fileSystem, drives, console, clock, *speaker}, diagnostics);
}
