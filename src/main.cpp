// jarvok: hands over to the run driver and returns its exit status.
#include <memory>

#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "run/console.hpp"
#include "run/run_driver.hpp"

int main() {
  jarvok::platform::PosixFileSystem fileSystem;
  const auto drives = jarvok::platform::DriveTable::fromEnvironment();
  jarvok::platform::SystemClock clock;
  auto speaker = jarvok::platform::openSystemSpeaker();
  auto screen = jarvok::platform::openTerminalScreen();
  jarvok::platform::StandardOutputStream stream;
  jarvok::Console console = screen ? jarvok::Console(*screen) : jarvok::Console(stream);
  return jarvok::runJarvok({fileSystem, drives, console, clock, *speaker});
}
