// Real processes for the tests of a folder that several act on at once: a jarvok run started in
// the background, which the test can freeze, continue or kill at a moment it chooses, and waits
// for; the ways to pick such a moment; and how many rounds a scenario runs. The moments vary
// from round to round; no verdict depends on them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {

// A jarvok run in `directory` with `environment` (KEY=VALUE, nothing else), standard input from
// /dev/null and standard output into `outputFile`. A run that has not ended after the runner's
// timeout is ended by SIGALRM. The destructor kills and reaps a run that is still going.
class BackgroundRun {
 public:
  BackgroundRun(const std::filesystem::path& directory, const std::vector<std::string>& environment,
                const std::filesystem::path& outputFile);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Freezes the run (SIGSTOP) and waits until it is stopped; false when it had ended already.
  bool freeze();
  // Lets a frozen run go on.
  void resume();
  // Kills the run with SIGKILL, whatever it is doing.
  void kill();
  // Waits for the end; the exit status, or 128 + the signal that ended it.
  int wait();
  // Standard output so far (all of it once the run has ended).
  std::string output() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  std::filesystem::path outputFile_;
};

// The exit status of a run ended by SIGKILL, as BackgroundRun::wait gives it.
inline constexpr int kKilledStatus = 128 + 9;

// A random pause of up to `maxMicroseconds`, to vary the moment of the next step.
void pauseUpTo(std::mt19937& random, int maxMicroseconds);
// Microseconds since an arbitrary start.
std::int64_t nowMicros();
// Waits until the file at `path` has at least `bytes` bytes or `micros` have passed.
void waitForSize(const std::filesystem::path& path, std::int64_t bytes, std::int64_t micros);
// The last 300 bytes of a run's console, for a failure message.
std::string consoleTail(const std::string& console);
// True when the console shows "Error # <number> " (the stream console may break the line
// anywhere).
bool failureShown(std::string console, int number);
// roundsFor, the rounds of a scenario, is in support/test_support.hpp.

}  // namespace jarvok::testing
