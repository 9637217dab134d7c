// jarvok-check: parses the command line and hands over to the dry run.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "check/check_options.hpp"
#include "check/dry_run.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "platform/run_user.hpp"

int main(int argc, char** argv) {
  // Skips the program name. The views point into argv, which lives as long as main does.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const jarvok::ParsedCommandLine command = jarvok::parseCheckCommandLine(arguments);
  jarvok::platform::PosixFileSystem fileSystem;
  const auto drives = jarvok::platform::DriveTable::fromEnvironment();
  // getenv gives null for an unset variable, and a string must not be built from null, so the call
  // below passes an empty text instead.
  const char* const runUser = std::getenv(jarvok::platform::kRunUserVariable);
  return jarvok::runCheckCommand(
      command, {fileSystem, drives, std::cout, std::cerr, runUser != nullptr ? runUser : "",
                isatty(STDOUT_FILENO) == 1});
}
