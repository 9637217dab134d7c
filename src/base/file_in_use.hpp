// The file a program is working on: the one a failure raised now concerns.
//
// The configuration phase and the walk name each file before they open or read it, so that
// whoever handles a failure can name the file with it: the run's "Couldn't find" line shows the
// path, jarvok-check's message the role and the path. The path is a DOS path as the host's files
// name it. Naming a file reuses the room of `path`, so a walk that names a file per message
// allocates nothing once the longest path has been named.
#pragma once

#include <string>
#include <string_view>

namespace jarvok {

struct FileInUse {
  std::string_view role;  // what the file is to the host: "the stop list", ...
  std::string path;       // empty until a file is named, and for a file named by an empty path

  void name(std::string_view fileRole, std::string_view filePath) {
    role = fileRole;
    path.assign(filePath);
  }
  // "the stop list STOP\STOPLIST.CFG", or the role and "(no name given)" for an empty path.
  std::string describe() const {
    return std::string(role) + (path.empty() ? " (no name given)" : " " + path);
  }
};

inline constexpr std::string_view kParameterFileRole = "the parameter file";
inline constexpr std::string_view kStopListRole = "the stop list";
inline constexpr std::string_view kIndexRole = "the message index";
inline constexpr std::string_view kBodyRole = "the message body";
inline constexpr std::string_view kReportRole = "the report";

}  // namespace jarvok
