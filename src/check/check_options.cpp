#include "check/check_options.hpp"

#include <charconv>

#include "base/version.hpp"
#include "config/stop_list.hpp"

#ifndef JARVOK_PROJECT_VERSION
#error "JARVOK_PROJECT_VERSION must be defined by the build"
#endif

namespace jarvok {

namespace {

constexpr int kHighestMessageNumber = 65535;

// Splits "--name=value" into name and value; `hasValue` tells whether an "=" was there.
struct OptionWord {
  std::string_view name;
  std::string_view value;
  bool hasValue = false;
};

OptionWord splitOption(std::string_view argument) {
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos) return {argument, {}, false};
  return {argument.substr(0, equals), argument.substr(equals + 1), true};
}

// 1 to 5 decimal digits; from_chars alone would take a minus sign as well.
std::optional<int> messageNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > kHighestMessageNumber) return std::nullopt;
  return value;
}

bool takesValue(std::string_view name) {
  return name == "--string" || name == "--from" || name == "--to";
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

  ParsedCommandLine parse() {
    while (next_ < arguments_.size() && result_.command == CheckCommand::run) {
      step(arguments_[next_++]);
    }
    if (result_.command == CheckCommand::run) checkRange();
    return result_;
  }

 private:
  void step(std::string_view argument) {
    const OptionWord word = splitOption(argument);
    if (word.name == "--help" || word.name == "--version" || word.name == "--all" ||
        word.name == "--json") {
      if (word.hasValue) return fail(std::string(word.name) + " takes no value");
      if (word.name == "--help") result_.command = CheckCommand::help;
      if (word.name == "--version") result_.command = CheckCommand::version;
      if (word.name == "--all") result_.options.allMessages = true;
      if (word.name == "--json") result_.options.json = true;
      return;
    }
    if (!takesValue(word.name)) {
      if (argument.starts_with("-")) return fail("unknown option '" + std::string(argument) + "'");
      return fail("unexpected argument '" + std::string(argument) + "'");
    }
    std::string_view value = word.value;
    if (!word.hasValue) {
      if (next_ >= arguments_.size()) return fail(std::string(word.name) + " needs a value");
      value = arguments_[next_++];
    }
    takeValue(word.name, value);
  }

  void takeValue(std::string_view name, std::string_view value) {
    if (name == "--string") {
      if (removePercentPadding(value).empty()) return fail("--string: the stop string is empty");
      result_.options.extraItems.emplace_back(value);
      return;
    }
    const auto number = messageNumber(value);
    if (!number) {
      return fail(std::string(name) + ": '" + std::string(value) +
                  "' is not a message number (0 to 65535)");
    }
    (name == "--from" ? result_.options.fromNumber : result_.options.toNumber) = number;
  }

  void checkRange() {
    const auto& o = result_.options;
    if (o.fromNumber && o.toNumber && *o.fromNumber > *o.toNumber) {
      fail("--from " + std::to_string(*o.fromNumber) + " is above --to " +
           std::to_string(*o.toNumber));
    }
  }

  void fail(std::string message) {
    result_.command = CheckCommand::usageError;
    result_.error = std::move(message);
  }

  const std::vector<std::string_view>& arguments_;
  std::size_t next_ = 0;
  ParsedCommandLine result_;
};

}  // namespace

ParsedCommandLine parseCheckCommandLine(const std::vector<std::string_view>& arguments) {
  return Parser(arguments).parse();
}

std::string checkUsageText() {
  return "Usage: jarvok-check [OPTION]...\n"
         "Lists the messages of the KV host in the current directory that the stop list would\n"
         "hold, one line per message, and writes nothing. Then warns, one line each on standard\n"
         "error, of every slip in the host's set-up that would make a run fail or screen less\n"
         "than it should.\n"
         "\n"
         "  --all          screen every message, also those at or below the high-water mark\n"
         "  --string TEXT  also try TEXT, written as a stop list entry (repeatable)\n"
         "  --from N       screen only messages numbered N or above\n"
         "  --to N         screen only messages numbered N or below\n"
         "  --json         print the listing, the summary and the warnings as JSON Lines\n"
         "  --help         show this help and exit\n"
         "  --version      show the version and exit\n"
         "\n"
         "Exit status: 0 when the check ran and found nothing to warn of, 1 after a warning\n"
         "(also when a file of the host could not be read), 2 for bad usage.\n"
         "See jarvok-check(1).\n";
}

std::string checkVersionText() {
  return "jarvok-check " JARVOK_PROJECT_VERSION " (Jarvok " + std::string(kVersionText) + ")\n";
}

}  // namespace jarvok
