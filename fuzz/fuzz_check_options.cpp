// jarvok-check's command line over arbitrary arguments (the input cut at each NUL byte), held to
// a direct reading of its rules: --help, --version, --all and --json take no value; --string,
// --from and
// --to take one, after "=" or as the next argument; a stop string must have a search text; a
// message number is 1 to 5 decimal digits of 0 to 65535; --from may not be above --to; anything
// else is a usage error with a message, and --help or --version win unless an argument before
// them was wrong.
#include <optional>
#include <string>
#include <vector>

#include "check/check_options.hpp"
#include "config/stop_list.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

namespace {

std::optional<int> numberByRule(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

ParsedCommandLine parseByRule(const std::vector<std::string_view>& arguments) {
  ParsedCommandLine out;
  const auto wrong = [&out] {
    out.command = CheckCommand::usageError;
    return out;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    if (name == "--help" || name == "--version" || name == "--all" || name == "--json") {
      if (hasValue) return wrong();
      if (name == "--all" || name == "--json") {
        (name == "--all" ? out.options.allMessages : out.options.json) = true;
        continue;
      }
      out.command = name == "--help" ? CheckCommand::help : CheckCommand::version;
      return out;
    }
    if (name != "--string" && name != "--from" && name != "--to") return wrong();
    std::string_view value;
    if (hasValue) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return wrong();
    }
    if (name == "--string") {
      if (removePercentPadding(value).empty()) return wrong();
      out.options.extraItems.emplace_back(value);
      continue;
    }
    const std::optional<int> number = numberByRule(value);
    if (!number) return wrong();
    (name == "--from" ? out.options.fromNumber : out.options.toNumber) = number;
  }
  if (out.options.fromNumber && out.options.toNumber &&
      *out.options.fromNumber > *out.options.toNumber) {
    return wrong();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> arguments;
  std::string_view input = fuzz::asBytes(data, size);
  while (!input.empty()) {
    const auto cut = input.find('\0');
    arguments.push_back(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  const ParsedCommandLine parsed = parseCheckCommandLine(arguments);
  const ParsedCommandLine expected = parseByRule(arguments);
  fuzz::require(parsed.command == expected.command);
  if (parsed.command == CheckCommand::usageError) {
    fuzz::require(!parsed.error.empty());
    return 0;
  }
  fuzz::require(parsed.error.empty());
  if (parsed.command != CheckCommand::run) return 0;
  fuzz::require(parsed.options.allMessages == expected.options.allMessages);
  fuzz::require(parsed.options.json == expected.options.json);
  fuzz::require(parsed.options.extraItems == expected.options.extraItems);
  fuzz::require(parsed.options.fromNumber == expected.options.fromNumber);
  fuzz::require(parsed.options.toNumber == expected.options.toNumber);
  return 0;
}
