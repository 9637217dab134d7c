/*
 * Runs the parser on argument lists and looks at the command, the options and the error text.
 * Successful cases assert the command first and print the error with it, so a refused argument
 * shows its reason and the option checks after it are not reached. Precedence is tested by
 * changing the order of the same kinds of arguments. The help and version texts are searched for
 * what they must name and not compared whole.
 */
#include "check/check_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jarvok {
namespace {

// Lets each test write its arguments as a braced list. The options keep their own strings, so the
// result may outlive that list.
ParsedCommandLine parse(const std::vector<std::string_view>& arguments) {
  return parseCheckCommandLine(arguments);
}

TEST(CheckOptions, NoArgumentsRunsOverNewMessagesOnly) {
  const auto parsed = parse({});
  EXPECT_EQ(parsed.command, CheckCommand::run);
  EXPECT_FALSE(parsed.options.allMessages);
  EXPECT_TRUE(parsed.options.extraItems.empty());
  EXPECT_FALSE(parsed.options.fromNumber.has_value());
  EXPECT_FALSE(parsed.options.toNumber.has_value());
}

// Mixes "--name value" and "--name=value" in one call, which also shows that a value taken from
// the next argument is not parsed again as an option. The two --string texts must arrive in their
// order, with blanks and percent signs kept.
TEST(CheckOptions, TakesEveryOptionInBothSpellings) {
  const auto parsed = parse(
      {"--all", "--string", "% HAM %", "--string=FREE, MONEY", "--from", "1200", "--to=65535"});
  ASSERT_EQ(parsed.command, CheckCommand::run) << parsed.error;
  EXPECT_TRUE(parsed.options.allMessages);
  EXPECT_EQ(parsed.options.extraItems, (std::vector<std::string>{"% HAM %", "FREE, MONEY"}));
  EXPECT_EQ(parsed.options.fromNumber, 1200);
  EXPECT_EQ(parsed.options.toNumber, 65535);
}

TEST(CheckOptions, TakesTheTuningOptionsAndTheHostsFolder) {
  const auto parsed = parse({"--entries", "--max-share=35", "--dir", "/srv/kv", "--all"});
  ASSERT_EQ(parsed.command, CheckCommand::run) << parsed.error;
  EXPECT_TRUE(parsed.options.entries);
  EXPECT_EQ(parsed.options.maxSharePercent, 35);
  EXPECT_EQ(parsed.options.directory, "/srv/kv");
  // The default share, used when --max-share is not given.
  EXPECT_EQ(parse({}).options.maxSharePercent, 20);
  // --explain refuses the options that choose a range or the entry table, but goes together with
  // --string and --json.
  const auto explain = parse({"--explain", "1028", "--string", "73 de", "--json"});
  ASSERT_EQ(explain.command, CheckCommand::run) << explain.error;
  EXPECT_EQ(explain.options.explainNumber, 1028);
}

// A number as the host writes it, with leading zeros, is still that number.
TEST(CheckOptions, MessageNumbersMayHaveLeadingZeros) {
  // "0065535" has seven digits, more than the parser's limit of five, and passes because the zeros
  // are cut before the length is tested.
  const auto parsed = parse({"--from", "000001", "--to=0065535"});
  ASSERT_EQ(parsed.command, CheckCommand::run) << parsed.error;
  EXPECT_EQ(parsed.options.fromNumber, 1);
  EXPECT_EQ(parsed.options.toNumber, 65535);
  // A number made only of zeros is 0 and counts as given.
  EXPECT_EQ(parse({"--explain", "00000"}).options.explainNumber, 0);
}

TEST(CheckOptions, ShortHelpAndVersionAsJarvokTakesThem) {
  EXPECT_EQ(parse({"-h"}).command, CheckCommand::help);
  // An option before -V is taken without keeping the version from winning.
  EXPECT_EQ(parse({"--all", "-V"}).command, CheckCommand::version);
}

// --string uses up the next argument even when that is the name of a flag, so a stop text
// beginning with "-" needs no special spelling.
TEST(CheckOptions, StringValueMayLookLikeAnOption) {
  const auto parsed = parse({"--string", "--all"});
  ASSERT_EQ(parsed.command, CheckCommand::run) << parsed.error;
  EXPECT_FALSE(parsed.options.allMessages);
  EXPECT_EQ(parsed.options.extraItems, (std::vector<std::string>{"--all"}));
}

TEST(CheckOptions, HelpAndVersionWinOverLaterArguments) {
  EXPECT_EQ(parse({"--help", "--bogus"}).command, CheckCommand::help);
  EXPECT_EQ(parse({"--all", "--version", "extra"}).command, CheckCommand::version);
  // Here the wrong argument comes first, so parsing ends before --help is read.
  EXPECT_EQ(parse({"--bogus", "--help"}).command, CheckCommand::usageError);
}

TEST(CheckOptions, UsageErrors) {
  struct Case {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* errorPart;
  };
  // Each case gives only a telling part of the message, which leaves the rest of the wording free
  // to change. Pairs of cases cover separate tests: "-1" fails on its sign, "65536" on its size,
  // and "0065536" shows that leading zeros do not get a number past the limit.
  const Case cases[] = {
      {"unknown option", {"--hold"}, "unknown option '--hold'"},
      {"single dash", {"-a"}, "unknown option '-a'"},
      {"argument", {"C:\\KV"}, "unexpected argument 'C:\\KV'"},
      {"string without value", {"--string"}, "--string needs a value"},
      {"from without value", {"--all", "--from"}, "--from needs a value"},
      {"empty string", {"--string", ""}, "empty"},
      {"string of percent signs", {"--string=%%"}, "empty"},
      {"string of blanks", {"--string", "   "}, "empty"},
      {"number with letters", {"--from", "12ab"}, "'12ab' is not a message number"},
      {"negative number", {"--to", "-1"}, "'-1' is not a message number"},
      {"minus zero", {"--to", "-0"}, "'-0' is not a message number"},
      {"number above 65535", {"--to", "65536"}, "'65536' is not a message number"},
      {"empty number", {"--from="}, "'' is not a message number"},
      {"plus sign", {"--from", "+5"}, "not a message number"},
      {"from above to", {"--from", "20", "--to", "10"}, "--from 20 is above --to 10"},
      {"value for a flag", {"--all=yes"}, "--all takes no value"},
      {"value for help", {"--help=1"}, "--help takes no value"},
      {"leading zeros above 65535", {"--from", "0065536"}, "'0065536' is not a message number"},
      {"share above 100", {"--max-share", "101"}, "'101' is not a percentage"},
      {"share with a sign", {"--max-share=-5"}, "not a percentage"},
      {"explain with a range", {"--explain", "5", "--from", "1"}, "--explain looks at one"},
      {"explain with entries", {"--entries", "--explain=5"}, "--explain looks at one"},
      {"empty folder", {"--dir="}, "--dir: the directory is empty"},
      {"value for entries", {"--entries=1"}, "--entries takes no value"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.arguments);
    EXPECT_EQ(parsed.command, CheckCommand::usageError) << c.name;
    EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos)
        << c.name << ": error was '" << parsed.error << "'";
  }
}

// Zero at both ends: the range test refuses only a start above the end, and 0 must not be taken
// for an option left out.
TEST(CheckOptions, RangeMayBeOneMessage) {
  const auto parsed = parse({"--from", "0", "--to", "0"});
  ASSERT_EQ(parsed.command, CheckCommand::run) << parsed.error;
  EXPECT_EQ(parsed.options.fromNumber, 0);
  EXPECT_EQ(parsed.options.toNumber, 0);
}

TEST(CheckOptions, HelpNamesEveryOption) {
  const std::string help = checkUsageText();
  // A new option has to be added to this list by hand to be covered.
  for (const char* option : {"--all", "--string", "--from", "--to", "--entries", "--max-share",
                             "--explain", "--dir", "--json", "-h, --help", "-V, --version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.back(), '\n');
}

TEST(CheckOptions, VersionNamesProgramAndJarvokVersion) {
  const std::string version = checkVersionText();
  EXPECT_TRUE(version.starts_with("jarvok-check ")) << version;
  // The expected text is written out, so it has to change together with kVersionText.
  EXPECT_NE(version.find("(Jarvok V2.13Ca)"), std::string::npos) << version;
  EXPECT_EQ(version.back(), '\n');
}

}  // namespace
}  // namespace jarvok
