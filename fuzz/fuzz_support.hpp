// Shared setup of the fuzz targets: each target works in a scratch directory of its own, made
// current once when the fuzzer starts, and reaches files through the real file system, or for
// most inputs of the targets that build files (fuzz_run, fuzz_readers) through the tests'
// in-memory file system behind the same seam.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"
#include "runtime/file_table.hpp"
#include "runtime/text_files.hpp"

// The address sanitizer's defaults for every target (this header is included by the one source of
// each target that holds LLVMFuzzerTestOneInput): no stack is recorded at each allocation and
// free. Every fault is found and reported with the stack of the bad access as before; only the
// allocation's and the free's stacks are left out of the report, and recording them took about a
// sixth of fuzz_run's time. To see them when replaying a crash file, run the target with
// ASAN_OPTIONS=malloc_context_size=30 (the environment overrides these defaults).
extern "C" const char* __asan_default_options() {  // NOLINT: the name the sanitizer looks for
  return "malloc_context_size=0";
}

namespace jarvok::fuzz {

// Makes and enters a scratch directory under TMPDIR (else /tmp, or /dev/shm when `inMemory`
// and it exists), removed with everything in it when the fuzzer exits normally; called from
// LLVMFuzzerInitialize.
inline void enterScratchDirectory(bool inMemory = false) {
  struct stat info {};
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR")) {
    base = tmp;
  } else if (inMemory && ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) {
    base = "/dev/shm";
  }
  std::string pattern = base + "/jarvok-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
  static const std::string kScratch = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(kScratch, ignored);
  });
}

// The failure number `action` raises, or 0.
template <typename Action>
int failureOf(Action action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.number();
  }
  return 0;
}

inline void writeBytes(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline std::string readBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string_view asBytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// True when `number` is in the failure table.
inline bool inFailureTable(int number) {
  for (const FailureKind& kind : kFailureTable) {
    if (kind.number == number) return true;
  }
  return false;
}

// Stops the fuzzer with a crash report when a property does not hold.
inline void require(bool property) {
  if (!property) std::abort();
}

// One input in this many, chosen by its bytes (so that a crash file replays the same way), or
// every input when JARVOK_FUZZ_ON_DISK is set, runs on the real file system; the others in memory.
// An input on disk costs several times one in memory.
constexpr std::uint32_t kOnDiskShare = 64;

inline bool runsOnDisk(std::string_view input) {
  if (std::getenv("JARVOK_FUZZ_ON_DISK") != nullptr) return true;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash % kOnDiskShare == 0;
}

// The file layer without drive mappings, over `fileSystem` or else the real file system.
struct Files {
  explicit Files(platform::FileSystem* fileSystem = nullptr)
      : table(fileSystem != nullptr ? *fileSystem : real, drives) {}
  platform::PosixFileSystem real;
  platform::DriveTable drives;
  FileTable table;
};

}  // namespace jarvok::fuzz
