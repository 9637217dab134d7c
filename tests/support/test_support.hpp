// Shared helpers for the tests: a scoped temporary directory, whole-file reading and writing,
// a failure-number assertion, and a runner for the real binary.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"

namespace jarvok::testing {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // Writes `bytes` to the file `name` below the directory (parents created).
  void write(std::string_view name, std::string_view bytes) const;
  // The bytes of the file `name`; fails the test when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// The current directory changed for a scope (tests of code that works in the current directory).
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// The bytes with CR, LF and other control or non-ASCII bytes made visible (<CR>, <LF>, <9>), so a
// failing comparison shows where line ends and odd bytes are.
std::string visible(std::string_view bytes);

// Lines joined with CR LF after each.
std::string crlf(std::initializer_list<std::string_view> lines);

// The rounds a scenario of real processes runs: `normal`, or `sanitized` in a sanitizer build,
// where every run is several times slower; the environment variable JARVOK_ROUNDS, when set to a
// number, overrides both (fewer for a quick look, more for a long soak).
int roundsFor(int normal, int sanitized);

// What a run of a program gave.
struct ProcessResult {
  std::string output;  // standard output (a pipe)
  std::string errors;  // standard error (a pipe of its own)
  int exitStatus = -1;
};

// What the program's standard output is: a pipe read by the test, or one whose reading end is
// closed before the program starts (every write fails with EPIPE, or SIGPIPE ends the program).
enum class StandardOutput { pipe, closedPipe };
// What the program's standard input is: /dev/null, or no descriptor at all (as some schedulers
// start programs), so that the first file the program opens gets descriptor 0.
enum class StandardInput { null, closed };

// A program run by runProgram that has not ended after this long is killed by SIGALRM.
inline constexpr unsigned kRunTimeoutSeconds = 60;

// Runs `program` with `arguments` in `directory`, standard output and standard error piped,
// standard input from /dev/null (or closed), the environment as given (KEY=VALUE) and nothing
// else. `inChild`, when given, runs in the child just before the program starts; when it gives
// false the child ends with 127 instead.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         const std::vector<std::string>& environment = {},
                         StandardOutput output = StandardOutput::pipe,
                         const std::function<bool()>& inChild = {},
                         StandardInput input = StandardInput::null);
// The jarvok binary built with these tests.
ProcessResult runJarvokBinary(const std::filesystem::path& directory,
                              const std::vector<std::string>& environment = {},
                              StandardOutput output = StandardOutput::pipe,
                              StandardInput input = StandardInput::null);

// Descriptor 0 closed for the scope, as in a program started with standard input closed: the next
// descriptor opened is 0. Standard input is put back at the end.
class ClosedDescriptorZero {
 public:
  ClosedDescriptorZero();
  ~ClosedDescriptorZero();
  ClosedDescriptorZero(const ClosedDescriptorZero&) = delete;
  ClosedDescriptorZero& operator=(const ClosedDescriptorZero&) = delete;

 private:
  int saved_ = -1;
};

// True when `fd` is an open descriptor of this process.
bool descriptorIsOpen(int fd);

// The seconds of the clock the program reads (time() may lag behind it by a tick).
time_t clockSecondsNow();

// Time zones given by their rule (so no zone database is needed), east and west of UTC, for the
// tests of local time; `eastSeconds` is the zone's offset east of UTC.
struct OffsetZone {
  const char* tz;
  long eastSeconds;
};
inline constexpr OffsetZone kOffsetZones[] = {
    {"JVK-05:30", 19800}, {"JVK+07", -25200}, {"JVK-14", 50400}};

}  // namespace jarvok::testing

// Asserts that `statement` raises a Failure with the given number.
#define EXPECT_FAILURE(statement, expectedNumber)                                  \
  do {                                                                             \
    try {                                                                          \
      statement;                                                                   \
      ADD_FAILURE() << "expected failure " << (expectedNumber) << ", none raised"; \
    } catch (const ::jarvok::Failure& raised_) {                                   \
      EXPECT_EQ(raised_.number(), (expectedNumber));                               \
    }                                                                              \
  } while (false)
