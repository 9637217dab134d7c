// The configuration phase that jarvok and jarvok-check share: the host parameter file read and
// closed, then the stop list loaded from the directory it names.
#pragma once

#include <functional>
#include <string>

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
// the stop list at stopListPath (file 1, closed again). A failure is raised with the table's file
// in use naming the file it concerns.
Configuration loadConfiguration(FileTable& files, const BeforeStopList& before = nullptr);

}  // namespace jarvok
