/*
 * Turns the checker's arguments into options or a command other than a run, and holds the help and
 * version texts. The parser goes through the arguments once from left to right and stops at the
 * first one that asks for help or the version or is wrong, which is why the earlier of two such
 * arguments decides. Only when all have been taken is the combination of options tested, so the
 * order of the options in a range does not matter.
 */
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
  // Only the first "=" splits: "--string=A=B" has the value "A=B".
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos) return {argument, {}, false};
  return {argument.substr(0, equals), argument.substr(equals + 1), true};
}

// Decimal digits alone, any number of leading zeros; from_chars alone would take a minus sign as
// well.
std::optional<int> decimalUpTo(std::string_view text, int highest) {
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto significant = text.find_first_not_of('0');
  // Cuts the leading zeros, so that the length test below counts only digits that matter:
  // "0065535" becomes "65535". A text of zeros alone keeps its last one and gives 0.
  text = significant == std::string_view::npos ? text.substr(text.size() - 1)
                                               : text.substr(significant);
  // Five digits are enough for 65535, and the largest value that gets through, 99999, fits an int;
  // the comparison with highest then does the exact test.
  if (text.size() > 5) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > highest) return std::nullopt;
  return value;
}

// A name added here also needs its branch in takeValue, where a name without one is read as a
// message number.
bool takesValue(std::string_view name) {
  return name == "--string" || name == "--from" || name == "--to" || name == "--explain" ||
         name == "--dir" || name == "--max-share";
}

bool isFlag(std::string_view name) {
  return name == "--help" || name == "--version" || name == "--all" || name == "--json" ||
         name == "--entries";
}

// The short spellings, as jarvok takes them.
std::string_view longName(std::string_view argument) {
  if (argument == "-h") return "--help";
  if (argument == "-V") return "--version";
  return argument;
}

// Good for one parse, as the position and the result are kept in members. It holds a reference to
// the arguments, so they must outlive it.
class Parser {
 public:
  explicit Parser(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

  ParsedCommandLine parse() {
    // next_ moves on before step runs, so step finds it at the following argument and can take
    // that as a value.
    while (next_ < arguments_.size() && result_.command == CheckCommand::run) {
      step(arguments_[next_++]);
    }
    // Skipped after help or version: "--from 20 --to 10 --help" shows the help and not the range
    // error.
    if (result_.command == CheckCommand::run) checkRange();
    return result_;
  }

 private:
  void step(std::string_view argument) {
    const OptionWord word = splitOption(longName(argument));
    if (isFlag(word.name)) {
      // Tested before the flag takes effect, so "--help=1" is a usage error and shows no help.
      if (word.hasValue) return fail(std::string(word.name) + " takes no value");
      if (word.name == "--help") result_.command = CheckCommand::help;
      if (word.name == "--version") result_.command = CheckCommand::version;
      if (word.name == "--all") result_.options.allMessages = true;
      if (word.name == "--json") result_.options.json = true;
      if (word.name == "--entries") result_.options.entries = true;
      return;
    }
    if (!takesValue(word.name)) {
      // Quotes the argument as it was typed, with any "=value" part.
      if (argument.starts_with("-")) return fail("unknown option '" + std::string(argument) + "'");
      return fail("unexpected argument '" + std::string(argument) + "'");
    }
    std::string_view value = word.value;
    if (!word.hasValue) {
      if (next_ >= arguments_.size()) return fail(std::string(word.name) + " needs a value");
      // Takes the next argument whatever it looks like: in "--string --all" the text is "--all"
      // and the flag is not set. An "=" with nothing behind it counts as a value, an empty one,
      // and does not reach this line.
      value = arguments_[next_++];
    }
    takeValue(word.name, value);
  }

  void takeValue(std::string_view name, std::string_view value) {
    if (name == "--string") {
      // The text is judged without its percent padding, so "%%" is refused as empty, but it is
      // stored as it was given.
      if (removePercentPadding(value).empty()) return fail("--string: the stop string is empty");
      // Repeated --string options add up in their order, while for the other options with a value
      // the last one given wins.
      result_.options.extraItems.emplace_back(value);
      return;
    }
    if (name == "--dir") {
      if (value.empty()) return fail("--dir: the directory is empty");
      result_.options.directory = std::string(value);
      return;
    }
    if (name == "--max-share") {
      const auto percent = decimalUpTo(value, 100);
      if (!percent) {
        return fail("--max-share: '" + std::string(value) + "' is not a percentage (0 to 100)");
      }
      result_.options.maxSharePercent = *percent;
      return;
    }
    // Only --from, --to and --explain get this far, and all three take a message number.
    const auto number = decimalUpTo(value, kHighestMessageNumber);
    if (!number) {
      return fail(std::string(name) + ": '" + std::string(value) +
                  "' is not a message number (0 to 65535)");
    }
    if (name == "--explain") {
      result_.options.explainNumber = number;
    } else {
      (name == "--from" ? result_.options.fromNumber : result_.options.toNumber) = number;
    }
  }

  void checkRange() {
    const auto& o = result_.options;
    // Equal ends are allowed and select a single number.
    if (o.fromNumber && o.toNumber && *o.fromNumber > *o.toNumber) {
      return fail("--from " + std::to_string(*o.fromNumber) + " is above --to " +
                  std::to_string(*o.toNumber));
    }
    // The optionals are tested for being given, not for their value, so "--from 0" clashes with
    // --explain as well.
    if (o.explainNumber && (o.entries || o.allMessages || o.fromNumber || o.toNumber)) {
      fail(
          "--explain looks at one message: it goes with neither --entries, --all, --from "
          "nor --to");
    }
  }

  // Setting the command is what ends the loop in parse. Callers return right after it, so that a
  // refused argument changes no option.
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
         "than it should, each with its fix.\n"
         "\n"
         "  --all            screen every message, also those at or below the high-water mark\n"
         "  --string TEXT    also try TEXT, written as a stop list entry (repeatable)\n"
         "  --from N         screen only messages numbered N or above\n"
         "  --to N           screen only messages numbered N or below\n"
         "  --entries        instead of the listing, a line per stop list entry: the messages\n"
         "                   it matches and holds, and what each --string would add\n"
         "  --max-share P    warn of an entry holding more than P % of the screened messages\n"
         "                   (default 20)\n"
         "  --explain N      tell what a run does with message N and why\n"
         "  --dir DIR        check the host in DIR instead of the current directory\n"
         "  --json           print everything as JSON Lines\n"
         "  -h, --help       show this help and exit\n"
         "  -V, --version    show the version and exit\n"
         "\n"
         "Exit status: 0 when the check ran and found nothing to warn of, 1 after a warning\n"
         "(also when a file of the host could not be read), 2 for bad usage.\n"
         "See jarvok-check(1).\n";
}

std::string checkVersionText() {
  // The build's version must be a string literal, since it is joined with its neighbours at
  // compile time.
  return "jarvok-check " JARVOK_PROJECT_VERSION " (Jarvok " + std::string(kVersionText) + ")\n";
}

}  // namespace jarvok
