// The host parameter file "PARMS.KV".
//
// Read once per run from the current directory. Four keys are looked for by prefix, in the order
// ";JARVOK_DIR", "KV_SIGN", "MSG_FILE", "MSG_DIR"; values are upper-cased, cut to 60 characters
// and trimmed. Reading stops once three of the counted keys (all but ";JARVOK_DIR") were found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// A key of the parameter file: its name and whether it counts towards the stop of reading.
struct ParameterKey {
  std::string_view name;  // ";JARVOK_DIR", "KV_SIGN", "MSG_FILE" or "MSG_DIR"
  bool counted;           // all but ";JARVOK_DIR"
};
// Reading stops once this many counted keys were found; the lines after them are never read.
inline constexpr int kCountedParameterKeys = 3;
// The key a line of the file begins with, as the reader finds it (leading blanks removed,
// compared without regard to letter case), or nothing.
std::optional<ParameterKey> parameterKeyOf(std::string_view line);

// Reads "PARMS.KV" (file 1) and closes it. Raises on any failure to open or read it.
HostParameters readHostParameters(FileTable& files);

}  // namespace jarvok
