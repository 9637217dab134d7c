// The state of one run, owned by the run driver.
#pragma once

#include <string>

#include "base/file_in_use.hpp"
#include "config/configuration.hpp"
#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "runtime/console.hpp"
#include "runtime/file_table.hpp"
#include "screening/screening_pass.hpp"

namespace jarvok {

// What the run reaches outside itself.
struct Platform {
  platform::FileSystem& fileSystem;
  const platform::DriveTable& drives;
  Console& console;
  platform::Clock& clock;
  platform::Speaker& speaker;
  platform::SystemLog& log;  // takes the run's record (run_log.hpp); never fails the run
};

struct RunContext {
  explicit RunContext(Platform p) : platform(p), files(p.fileSystem, p.drives) {}

  Platform platform;
  FileTable files;
  FileInUse current;  // the file the run is on; the "Couldn't find" line names its path
  Configuration configuration;
  ScreeningResult screening;
  float highWaterMarkToStore = 0;  // the pass's mark, or the loaded one after a failed pass
  bool configured = false;         // the configuration phase ended without a failure
  int holdsLogged = 0;             // messages held in this run, also when a failure followed
  std::string folder;              // the host folder (the current directory), for the log
  int savedRow = 0;
  int savedColumn = 0;
};

}  // namespace jarvok
