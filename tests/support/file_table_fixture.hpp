// The fixture of the file layer's tests: a numbered-file table on a temporary directory, mapped
// as drive C, reached through the fault-injecting file system.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.hpp"
#include "runtime/file_table.hpp"
#include "runtime/text_files.hpp"
#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {

inline const char* modeName(OpenMode mode) {
  switch (mode) {
    case OpenMode::input:
      return "input";
    case OpenMode::output:
      return "output";
    case OpenMode::append:
      return "append";
    case OpenMode::random:
      return "random";
    case OpenMode::binary:
      return "binary";
  }
  return "?";
}

inline constexpr std::array kAllModes = {OpenMode::input, OpenMode::output, OpenMode::append,
                                         OpenMode::random, OpenMode::binary};

// Drive C is the temporary directory.
class FileTableFixture : public ::testing::Test {
 protected:
  FileTableFixture() { drives_.map('C', dir_.path().string()); }

  static std::string dos(std::string_view name) { return "C:\\" + std::string(name); }
  void open(int number, std::string_view name, OpenMode mode, OpenOptions options = {}) {
    openFile(table_, number, dos(name), mode, options);
  }
  mode_t modeBits(std::string_view name) const {
    struct stat status {};
    EXPECT_EQ(::stat((dir_ / name).c_str(), &status), 0);
    return status.st_mode & 07777;
  }
  std::vector<std::string> namesInDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every line of `bytes` by readLine, until atEnd; then checks that one more raises 62.
  std::vector<std::string> linesOf(std::string_view bytes) {
    dir_.write("IN.TXT", bytes);
    open(1, "IN.TXT", OpenMode::input);
    std::vector<std::string> lines;
    while (!atEnd(table_, 1)) lines.push_back(readLine(table_, 1));
    EXPECT_FAILURE(readLine(table_, 1), failure::kInputPastEnd);
    closeFile(table_, 1);
    return lines;
  }
  // Every item of `bytes` by readItem, until atEnd.
  std::vector<std::string> itemsOf(std::string_view bytes, LineEnds ends) {
    dir_.write("IN.TXT", bytes);
    open(1, "IN.TXT", OpenMode::input);
    std::vector<std::string> items;
    while (!atEnd(table_, 1)) items.push_back(readItem(table_, 1, ends));
    closeFile(table_, 1);
    return items;
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  platform::DriveTable drives_;
  FileTable table_{fs_, drives_};
};

using Lines = std::vector<std::string>;

}  // namespace jarvok::testing
