// jarvok-check's command line over arbitrary arguments (the input cut at each NUL byte), held to
// a direct reading of its rules: --help (-h), --version (-V), --all, --json and --entries take no
// value; --string, --from, --to, --explain, --dir and --max-share take one, after "=" or as the
// next argument; a stop string must have a search text and a directory a name; a message number
// is decimal digits (leading zeros allowed) of 0 to 65535, a share 0 to 100; --from may not be
// above --to, and --explain goes with neither --entries, --all, --from nor --to; anything else is
// a usage error with a message, and --help or --version win unless an argument before them was
// wrong.
#include <optional>
#include <string>
#include <vector>

#include "check/check_options.hpp"
#include "config/stop_list.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

namespace {

std::optional<int> decimalByRule(std::string_view text, int highest) {
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > highest) return std::nullopt;
  }
  return static_cast<int>(value);
}

ParsedCommandLine parseByRule(const std::vector<std::string_view>& arguments) {
  ParsedCommandLine out;
  const auto wrong = [&out] {
    out.command = CheckCommand::usageError;
    return out;
  };
  CheckOptions& o = out.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "-h") argument = "--help";
    if (argument == "-V") argument = "--version";
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    if (name == "--help" || name == "--version" || name == "--all" || name == "--json" ||
        name == "--entries") {
      if (hasValue) return wrong();
      if (name == "--help" || name == "--version") {
        out.command = name == "--help" ? CheckCommand::help : CheckCommand::version;
        return out;
      }
      (name == "--all" ? o.allMessages : name == "--json" ? o.json : o.entries) = true;
      continue;
    }
    if (name != "--string" && name != "--from" && name != "--to" && name != "--explain" &&
        name != "--dir" && name != "--max-share") {
      return wrong();
    }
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
      o.extraItems.emplace_back(value);
    } else if (name == "--dir") {
      if (value.empty()) return wrong();
      o.directory = std::string(value);
    } else if (name == "--max-share") {
      const std::optional<int> percent = decimalByRule(value, 100);
      if (!percent) return wrong();
      o.maxSharePercent = *percent;
    } else {
      const std::optional<int> number = decimalByRule(value, 65535);
      if (!number) return wrong();
      (name == "--from" ? o.fromNumber : name == "--to" ? o.toNumber : o.explainNumber) = number;
    }
  }
  if (o.fromNumber && o.toNumber && *o.fromNumber > *o.toNumber) return wrong();
  if (o.explainNumber && (o.entries || o.allMessages || o.fromNumber || o.toNumber)) return wrong();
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
  fuzz::require(parsed.options.entries == expected.options.entries);
  fuzz::require(parsed.options.maxSharePercent == expected.options.maxSharePercent);
  fuzz::require(parsed.options.explainNumber == expected.options.explainNumber);
  fuzz::require(parsed.options.directory == expected.options.directory);
  return 0;
}
