// The neighbour leaves STOP.OUT as a hard link to a root file (where the system lets hard links
// to others' files be made, or to a file the neighbour may write). A run as root must neither empty
// nor write that file: the report is opened without being emptied and used only when it is a
// regular file with one link of the run's own user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "neighbour/neighbour_host.hpp"

namespace jarvok::testing {
namespace {

TEST(NeighbourReport, AHardLinkAtTheReportLeavesTheFileItNamesAlone) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      // The run that stays root is the one that could write a root file.
      {"the run named root", {"JARVOK_USER=root"}},
      {"the run as the folder's owner", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Victim victim("root's own lines\r\n");
    NeighbourHost neighbour;
    neighbour.host().standardParameters();
    neighbour.host().stopList("0", {"SPAM"});
    neighbour.host().messages({{.number = 1, .text = "buy SPAM now\r\n"}, {.number = 2}});
    neighbour.handOver();
    // Made by root here, as the neighbour could where fs.protected_hardlinks is 0.
    std::filesystem::create_hard_link(victim.path(), neighbour.path() / "STOP.OUT");

    const ProcessResult result = neighbour.run(c.environment);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find("Couldn't find STOP.OUT"), std::string::npos)
        << visible(result.output);
    EXPECT_TRUE(victim.unchanged());
    EXPECT_EQ(neighbour.host().stopListFile(), "0\r\nSPAM\r\n") << "the run went no further";
  }
}

}  // namespace
}  // namespace jarvok::testing
