// Bytes chosen by others that would act where they land: terminal escape sequences in the stop
// list's folder name reach the sysop's terminal through the "Couldn't find" line, and CR LF in a
// message's title would add lines (host commands) to the report the host takes in as a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "neighbour/neighbour_host.hpp"

namespace jarvok::testing {
namespace {

bool hasControlByteBesidesLineEnds(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && c != '\r' && c != '\n') || byte == 127;
  });
}

TEST(NeighbourControlBytes, EscapeSequencesInTheStopListFolderReachTheConsoleEscaped) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  NeighbourHost neighbour;
  // Sets the terminal's title, clears the screen, rings the bell and deletes.
  neighbour.host().parameters({";JARVOK_DIR = \x1b]0;owned\x07\x1b[2J\x7f\\", "KV_SIGN = N0CALL",
                               "MSG_FILE = MAIL\\MESSAGES.IDX", "MSG_DIR = MAIL\\"});
  neighbour.handOver();

  const ProcessResult result = neighbour.run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(hasControlByteBesidesLineEnds(result.output)) << visible(result.output);
  EXPECT_NE(
      result.output.find("SRV>:Couldn't find \\x1B]0;OWNED\\x07\\x1B[2J\\x7F\\STOPLIST.CFG\r\n"),
      std::string::npos)
      << visible(result.output);
}

TEST(NeighbourControlBytes, CrLfInARecordAddsNoLineToTheReport) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  NeighbourHost neighbour;
  neighbour.host().standardParameters();
  neighbour.host().stopList("0", {"SPAM"});
  neighbour.host().messages({{.number = 1, .title = "spam\r\nSP ROOT < EVIL\r\nowned\r\n/EX\r\n"},
                             {.number = 2, .from = "K1\r\n/E", .title = "spam too"}});
  neighbour.handOver();

  const ProcessResult result = neighbour.run();

  EXPECT_EQ(result.exitStatus, 0);
  const std::string report = neighbour.report();
  EXPECT_NE(report.find("\r\nTitle: spam  SP ROOT < EVIL  owned  /EX  \r\n"), std::string::npos)
      << visible(report);
  EXPECT_NE(report.find("\r\nReceived from K1  /E as Msg.# 2 "), std::string::npos)
      << visible(report);
  for (const char* line : {"\r\nSP ROOT < EVIL\r\n", "\r\n/EX\r\n", "\r\nowned\r\n"}) {
    EXPECT_EQ(report.find(line), std::string::npos) << visible(report);
  }
  EXPECT_FALSE(hasControlByteBesidesLineEnds(report)) << visible(report);
  // Two entries of four lines and the three-line header: nothing more.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3 + 2 * 4) << visible(report);
}

}  // namespace
}  // namespace jarvok::testing
