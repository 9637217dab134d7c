#include "platform/file_message.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace jarvok::platform {

namespace {

std::string absoluteFrom(std::string_view directory, const std::string& path) {
  if (path.empty() || path.front() == '/' || directory.empty()) return path;
  std::string joined(directory);
  if (joined.back() != '/') joined.push_back('/');
  return joined + path;
}

// The path the lookup finds, or the exact form when the lookup fails.
std::string foundOrExactPath(FileSystem& fs, const DriveTable& drives, std::string_view dosPath) {
  try {
    return locateDosPath(fs, drives, dosPath).hostPath;
  } catch (...) {
    return exactHostPath(drives, dosPath);
  }
}

}  // namespace

std::string shownHostPath(FileSystem& fs, const DriveTable& drives, std::string_view dosPath,
                          std::string_view currentDirectory) noexcept {
  try {
    return absoluteFrom(currentDirectory, foundOrExactPath(fs, drives, dosPath));
  } catch (...) {
    return {};
  }
}

std::string currentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string systemErrorText(int error) {
  if (error == 0) return {};
  char buffer[256];
  // The GNU strerror_r gives the text, in the buffer or in a static string of its own.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace jarvok::platform
