// The host parameter file over arbitrary bytes, held to a direct reading of its rules: lines as
// the reference line reader gives them, leading blanks removed, the first key in the order
// ";JARVOK_DIR", "KV_SIGN", "MSG_FILE", "MSG_DIR" that the upper-cased line begins with takes the
// value (upper-cased, after the first "=", at most 60 bytes, blanks trimmed), and reading stops
// after the third line of a counted key. Reading raises nothing and leaves no file open; the
// file is found whatever the letter case of its name (flag bit 0 names it "parms.kv").
#include <array>
#include <filesystem>
#include <string>

#include "config/host_parameters.hpp"
#include "fuzz_support.hpp"
#include "reference_readers.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

namespace {

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string withoutBlanksAround(std::string s) {
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

HostParameters readByRule(std::string_view bytes) {
  HostParameters parameters;
  const std::array<std::pair<std::string_view, std::string*>, 4> keys{{
      {";JARVOK_DIR", &parameters.stopDirectory},
      {"KV_SIGN", &parameters.sysopCall},
      {"MSG_FILE", &parameters.indexPath},
      {"MSG_DIR", &parameters.messageDirectory},
  }};
  fuzz::ReferenceReader reader(bytes);
  int counted = 0;
  while (counted < 3) {
    const auto line = reader.line();
    if (!line) break;
    std::string text = *line;
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                   : text.find_first_not_of(' '));
    text = upper(text);
    for (const auto& [key, field] : keys) {
      if (!text.starts_with(key)) continue;
      const std::size_t equals = text.find('=');
      const std::size_t from = equals == std::string::npos ? 0 : equals + 1;
      *field = withoutBlanksAround(text.substr(std::min(from, text.size()), 60));
      if (key != ";JARVOK_DIR") ++counted;
      break;
    }
  }
  return parameters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes = fuzz::asBytes(data + 1, size - 1);
  std::filesystem::remove("PARMS.KV");
  std::filesystem::remove("parms.kv");
  fuzz::writeBytes((data[0] & 1) != 0 ? "parms.kv" : "PARMS.KV", bytes);

  fuzz::Files files;
  const HostParameters read = readHostParameters(files.table);
  fuzz::require(files.table.openNumbers().empty());
  const HostParameters expected = readByRule(bytes);
  fuzz::require(read.stopDirectory == expected.stopDirectory);
  fuzz::require(read.sysopCall == expected.sysopCall);
  fuzz::require(read.indexPath == expected.indexPath);
  fuzz::require(read.messageDirectory == expected.messageDirectory);
  return 0;
}
