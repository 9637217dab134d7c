// The configuration phase that jarvok and jarvok-check share: the host parameter file read and
// closed, then the stop list loaded from the directory it names.
#pragma once

#include <functional>
#include <string>

#include "base/file_in_use.hpp"
#include "config/host_parameters.hpp"
#include "config/stop_list.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

struct Configuration {
  HostParameters parameters;
  StopList stopList;
};

// A step of the caller's between reading the parameter file and loading the stop list at `path`
// (the run takes the lock of the stop list's folder there).
using BeforeStopList = std::function<void(const std::string& path)>;

// Reads "PARMS.KV" (file 1), closes every file, then, after `before` when one is given, loads
// the stop list at stopListPath (file 1, closed again). `current` names each file before it is
// read (the stop list also before `before`) and, on return, still names the stop list; a failure
// is raised with `current` naming the file it concerns.
Configuration loadConfiguration(FileTable& files, FileInUse& current,
                                const BeforeStopList& before = nullptr);

}  // namespace jarvok
