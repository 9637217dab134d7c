// The state of one run, owned by the run driver.
#pragma once

#include <chrono>
#include <string>

#include "config/configuration.hpp"
#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/run_user.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "runtime/console.hpp"
#include "runtime/file_table.hpp"
#include "runtime/folder_lock.hpp"
#include "screening/screening_pass.hpp"

namespace jarvok {

// What the run reaches outside itself.
struct Platform {
  platform::FileSystem& fileSystem;
  const platform::DriveTable& drives;
  Console& console;
  platform::Clock& clock;
  platform::Speaker& speaker;
  platform::SystemLog& log;  // takes the run's log lines (run_log.hpp); never fails the run
  // How long a run waits for another run of the same stop list to end.
  std::chrono::milliseconds lockWait = kFolderLockWait;
  // The user the run is (platform/run_user.hpp); a refusal ends the configuration phase at once.
  // None: the process as it is, unnamed.
  const platform::RunUser* user = nullptr;
  // The exit status of a run that ended with a "Couldn't find" or "Error #" line: 0 as the host
  // expects, unless the service that runs Jarvok asks for another (failureExitStatus).
  int failureStatus = 0;
};

struct RunContext {
  explicit RunContext(Platform p) : platform(p), files(p.fileSystem, p.drives) {}

  Platform platform;
  FileTable files;  // its file in use is the one a failure concerns
  Configuration configuration;
  FolderLock lock;          // of the stop list's folder, from before its load to the run's end
  bool reportKept = false;  // the report of the run before this one kept, not started afresh
  ScreeningResult screening;
  float highWaterMarkToStore = 0;  // the pass's mark, or the loaded one after a failed pass
  bool configured = false;         // the configuration phase ended without a failure
  int holdsLogged = 0;             // messages held in this run, also when a failure followed
  bool failed = false;             // a failure ended a phase or a step of the finish
  std::string folder;              // the host folder (the current directory), for the log
  int savedRow = 0;
  int savedColumn = 0;
};

}  // namespace jarvok
