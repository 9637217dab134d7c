// The host parameter file "PARMS.KV".
//
// Read once per run from the current directory. Four keys are looked for by prefix, in the order
// ";JARVOK_DIR", "KV_SIGN", "MSG_FILE", "MSG_DIR"; values are upper-cased, cut to 60 characters
// and trimmed. Reading stops once three of the counted keys (all but ";JARVOK_DIR") were found.
#pragma once

#include <string>

#include "runtime/file_table.hpp"

namespace jarvok {

inline constexpr std::string_view kParameterFileName = "PARMS.KV";

struct HostParameters {
  std::string stopDirectory;     // ";JARVOK_DIR": prefix of the stop list path
  std::string sysopCall;         // "KV_SIGN"
  std::string indexPath;         // "MSG_FILE"
  std::string messageDirectory;  // "MSG_DIR": prefix of every body file path
};

// The value of a key line L (leading blanks already removed): upper-cased, from after the first
// "=" (or from the start without one), at most 60 characters, then trimmed.
std::string parameterValue(std::string_view line);

// Reads "PARMS.KV" (file 1) and closes it. Raises on any failure to open or read it.
HostParameters readHostParameters(FileTable& files);

}  // namespace jarvok
