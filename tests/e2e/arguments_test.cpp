// End-to-end runs of the jarvok binary with arguments: a sole --help, -h, --version or -V is
// answered without touching the host folder; a command line with any other argument that starts
// with "--" is refused, touching nothing either; any other arguments are ignored and the run is
// the usual one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/version.hpp"
#include "e2e/e2e_host.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

// Every file below `dir` with its bytes and its change time, so that a write, a rename over it
// or a new file shows.
std::map<std::string, std::string> folderState(const std::filesystem::path& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string record = std::to_string(info.st_ctim.tv_sec) + "." +
                         std::to_string(info.st_ctim.tv_nsec) + " " + std::to_string(info.st_ino) +
                         " ";
    if (entry.is_regular_file()) record += readFile(entry.path());
    state[std::filesystem::relative(entry.path(), dir).string()] = record;
  }
  return state;
}

// A host whose run would hold message 101 (its title holds the stop string).
struct HostToHold {
  HostToHold() {
    host_.standardParameters();
    host_.stopList("100", {"SPAM"});
    index_ = host_.messages({{.number = 100}, {.number = 101, .title = "spam"}});
  }

  ProcessResult run(const std::vector<std::string>& arguments) const {
    return runProgram(JARVOK_BINARY, arguments, host_.path());
  }

  HostFolder host_;
  std::string index_;
};

class Arguments : public ::testing::Test, protected HostToHold {};

TEST_F(Arguments, SoleHelpOrVersionIsAnsweredWithoutTouchingTheFolder) {
  const std::string version =
      "jarvok " JARVOK_PROJECT_VERSION " (Jarvok " + std::string(kVersionText) + ")\n";
  const auto before = folderState(host_.path());
  for (const std::string argument : {"--help", "-h", "--version", "-V"}) {
    const ProcessResult result = run({argument});
    EXPECT_EQ(result.exitStatus, 0) << argument;
    if (argument == "--version" || argument == "-V") {
      EXPECT_EQ(result.output, version) << argument;
    } else {
      EXPECT_TRUE(result.output.starts_with("Usage: jarvok\n")) << result.output;
      EXPECT_NE(result.output.find("  -V, --version"), std::string::npos) << result.output;
      EXPECT_NE(result.output.find("journalctl -t jarvok"), std::string::npos) << result.output;
      EXPECT_TRUE(result.output.ends_with(".\n")) << result.output;
    }
    EXPECT_EQ(folderState(host_.path()), before) << argument;
  }
  EXPECT_FALSE(host_.hasReport());
}

TEST_F(Arguments, AnOtherOptionThatStartsWithTwoDashesIsRefusedWithoutTouchingTheFolder) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } const cases[] = {
      {{"--dry-run"}, "unknown option --dry-run"},
      {{"--versio"}, "unknown option --versio"},
      {{"--HELP"}, "unknown option --HELP"},
      {{"/X", "--"}, "unknown option --"},
      {{"--help", "extra"}, "--help takes no other arguments"},
      {{"--help", "--version"}, "--help takes no other arguments"},
  };
  const auto before = folderState(host_.path());
  for (const Case& c : cases) {
    const ProcessResult result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.said;
    EXPECT_EQ(result.output, "") << c.said;
    EXPECT_EQ(result.errors,
              "jarvok: " + c.said + "; nothing was run (jarvok --help tells the options)\n");
    EXPECT_EQ(folderState(host_.path()), before) << c.said;
  }
  EXPECT_FALSE(host_.hasReport());
}

TEST_F(Arguments, AnyOtherArgumentsAreIgnored) {
  const std::vector<std::vector<std::string>> cases = {{"-h", "extra"}, {"help"},   {"-x"}, {""},
                                                       {"/X", "-V"},    {"-", "A:"}};
  for (const auto& arguments : cases) {
    const HostToHold fresh;
    const ProcessResult result = fresh.run(arguments);
    const std::string shown = arguments.front() + " (" + std::to_string(arguments.size()) + ")";
    EXPECT_EQ(result.exitStatus, 0) << shown;
    EXPECT_EQ(maskConsole(result.output), startLine() + "\r\n101\r\n" + endLine(1)) << shown;
    EXPECT_EQ(fresh.host_.index(), withHolds(fresh.index_, {3})) << shown;
    EXPECT_EQ(fresh.host_.stopListFile(), crlf({" 101", "SPAM"})) << shown;
  }
}

}  // namespace
}  // namespace jarvok::testing
