// Shared setup of the fuzz targets: each target works in a scratch directory of its own, made
// current once when the fuzzer starts, and reaches files through the real file system.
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

// The file layer over the real file system, without drive mappings.
struct Files {
  platform::PosixFileSystem fileSystem;
  platform::DriveTable drives;
  FileTable table{fileSystem, drives};
};

}  // namespace jarvok::fuzz
