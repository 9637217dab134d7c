// The file a failure concerns, as a message to a person names it: its role to the host and its
// DOS path as the host's files name it. The file table keeps it for the file its last operation
// was on (runtime/file_table.hpp), so whoever handles a failure can name the file with it: the
// run's "Couldn't find" line shows the path, the log and jarvok-check's message the role and the
// path.
#pragma once

#include <string>
#include <string_view>

namespace jarvok {

struct FileInUse {
  std::string_view role;  // what the file is to the host: "the stop list", ...; empty for none
  std::string path;       // empty for no file, and for a file named by an empty path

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
