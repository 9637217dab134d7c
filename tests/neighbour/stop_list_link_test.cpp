// The neighbour makes the stop list a symbolic link to a root file, and a message body a link to
// the same file: a run as root must neither rewrite that file nor show any of it in the report.
#include <gtest/gtest.h>

#include "neighbour/neighbour_host.hpp"

namespace jarvok::testing {
namespace {

// A root file that reads as a stop list: a first line, and items a rewrite would split at commas.
constexpr std::string_view kRootFile = "root:x:0:0:root,secret:/root:/bin/bash\n";

TEST(NeighbourStopList, ALinkToARootFileIsNeitherRewrittenNorShown) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  const Victim victim(kRootFile);
  NeighbourHost neighbour;
  neighbour.host().standardParameters();
  neighbour.host().messages({{.number = 1, .title = "hello"}, {.number = 2, .title = "there"}});
  neighbour.link("JARVOK/STOPLIST.CFG", victim.path());
  neighbour.link("MAIL/KV2.MSG", victim.path());
  neighbour.handOver();

  const ProcessResult result = neighbour.run();

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(victim.unchanged());
  for (const std::string_view piece : {"root", "secret", "/bin/bash"}) {
    EXPECT_EQ(neighbour.report().find(piece), std::string::npos) << visible(neighbour.report());
    EXPECT_EQ(result.output.find(piece), std::string::npos) << visible(result.output);
  }
}

}  // namespace
}  // namespace jarvok::testing
