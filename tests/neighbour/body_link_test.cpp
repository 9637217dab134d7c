// The neighbour links a message body to a file only root may read, or to /proc/self/environ,
// and fills the stop list with guesses: if the run read the file, the report would tell which
// guess is in it, one run at a time. Nothing of such a file may reach the report.
#include <gtest/gtest.h>

#include "neighbour/neighbour_host.hpp"

namespace jarvok::testing {
namespace {

// A host whose message 2 has the body given by `placeBody`, a stop list of guesses, and an
// ordinary message 1 that the guesses do not hit.
void writeGuessingHost(NeighbourHost& neighbour) {
  neighbour.host().standardParameters();
  neighbour.host().stopList("0", {"HUNTER2", "ZEBRA42", "PASSWORD"});
  neighbour.host().messages({{.number = 1, .title = "one"}, {.number = 2, .title = "two"}});
}

TEST(NeighbourBody, ARootOnlyFileIsNoOracle) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  const Victim victim("root password: hunter2\n");
  NeighbourHost neighbour;
  writeGuessingHost(neighbour);
  neighbour.link("MAIL/KV2.MSG", victim.path());
  neighbour.handOver();
  const std::string indexBefore = neighbour.host().index();

  const ProcessResult result = neighbour.run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(victim.unchanged());
  EXPECT_EQ(neighbour.report().find("HUNTER2"), std::string::npos) << visible(neighbour.report());
  EXPECT_EQ(neighbour.host().index(), indexBefore) << "a message held for a root file's text";
}

TEST(NeighbourBody, TheRunsOwnEnvironmentIsNoOracle) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  NeighbourHost neighbour;
  writeGuessingHost(neighbour);
  neighbour.link("MAIL/KV2.MSG", "/proc/self/environ");
  neighbour.handOver();
  const std::string indexBefore = neighbour.host().index();

  // A secret the one who starts the run gives it, as a unit's environment file might.
  const ProcessResult result = neighbour.run({"JARVOK_TEST_SECRET=zebra42"});

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(neighbour.report().find("ZEBRA42"), std::string::npos) << visible(neighbour.report());
  EXPECT_EQ(neighbour.host().index(), indexBefore) << "a message held for the run's environment";
}

}  // namespace
}  // namespace jarvok::testing
