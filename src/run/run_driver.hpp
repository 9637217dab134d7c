// The run driver: Jarvok's one sequence of work. Start here.
//
// One run: the start line; the configuration phase (parameter file, stop list, report header);
// the screening pass; the finish (stop list rewrite, empty report removed); the end line; exit.
// A failure in the configuration phase ends the run with the "Couldn't find" lines; one in the
// screening phase ends the pass with the "Error #" line and the finish runs as usual.
#pragma once

#include <string>

#include "run/run_context.hpp"

namespace jarvok {

inline constexpr std::string_view kVersionText = "V2.13Ca";

// Runs once and gives the exit status: 0 after every run, 255 after a failure inside a failure
// handling.
int runJarvok(Platform platform);

}  // namespace jarvok
