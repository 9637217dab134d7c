// The state of one run, owned by the run driver.
#pragma once

#include <string>

#include "config/host_parameters.hpp"
#include "config/stop_list.hpp"
#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/speaker.hpp"
#include "runtime/console.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

// What the run reaches outside itself.
struct Platform {
  platform::FileSystem& fileSystem;
  const platform::DriveTable& drives;
  Console& console;
  platform::Clock& clock;
  platform::Speaker& speaker;
};

enum class Phase { configuration, screening, finish };

struct WalkState {
  float heldCount = 0;              // messages held in this run; the end line shows it
  int reportEntries = 0;            // entries written to the report in this run
  std::string currentNumberDigits;  // the message being screened; the "Error #" line shows it
};

struct RunContext {
  explicit RunContext(Platform p) : platform(p), files(p.fileSystem, p.drives) {}

  Platform platform;
  FileTable files;
  Phase phase = Phase::configuration;
  std::string currentFileName;
  HostParameters parameters;
  StopList stopList;
  WalkState walk;
  int savedRow = 0;
  int savedColumn = 0;
};

}  // namespace jarvok
