#include "config/host_parameters.hpp"

#include <array>
#include <string_view>

#include "base/text.hpp"
#include "runtime/scoped_close.hpp"
#include "runtime/text_files.hpp"

namespace jarvok {

namespace {

inline constexpr int kMaxValueLength = 60;

struct Key {
  std::string_view name;
  std::string HostParameters::*field;
  bool counted;  // ";JARVOK_DIR" does not count towards the stop
};

// In the order they are tried; the first key whose length of leading characters matches wins.
constexpr std::array<Key, 4> kKeys{{
    {";JARVOK_DIR", &HostParameters::stopDirectory, false},
    {"KV_SIGN", &HostParameters::sysopCall, true},
    {"MSG_FILE", &HostParameters::indexPath, true},
    {"MSG_DIR", &HostParameters::messageDirectory, true},
}};

// The key a line begins with (compared upper-cased, on the key's length), or nullptr. A line
// shorter than a key cannot match it.
const Key* keyOf(std::string_view upperLine) {
  for (const Key& key : kKeys) {
    if (upperLine.substr(0, key.name.size()) == key.name) return &key;
  }
  return nullptr;
}

}  // namespace

std::optional<ParameterKey> parameterKeyOf(std::string_view line) {
  const Key* key = keyOf(upperCase(trimLeading(line)));
  if (key == nullptr) return std::nullopt;
  return ParameterKey{key->name, key->counted};
}

std::string parameterValue(std::string_view line) {
  const std::string upper = upperCase(line);
  const int start = findText(upper, "=") + 1;  // 1 when there is no "="
  return trimLeading(trimTrailing(midPart(upper, start, kMaxValueLength)));
}

HostParameters readHostParameters(FileTable& files) {
  HostParameters parameters;
  openFile(files, kFileConfig, kParameterFileName, OpenMode::input, {.role = kParameterFileRole});
  CloseOnUnwind closer(files, kFileConfig);
  int keysFound = 0;
  while (!atEnd(files, kFileConfig)) {
    const std::string line = trimLeading(readLine(files, kFileConfig));
    const Key* key = keyOf(upperCase(line));
    if (key == nullptr) continue;
    parameters.*(key->field) = parameterValue(line);
    if (key->counted) ++keysFound;
    if (keysFound == kCountedParameterKeys) break;
  }
  closer.close();
  return parameters;
}

}  // namespace jarvok
