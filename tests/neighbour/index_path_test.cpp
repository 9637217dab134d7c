// The neighbour points MSG_FILE at a root file that looks like an index with a message to hold:
// by an absolute path, by ..\, through a link, through a link below a drive's folder. A run as
// root must not write into that file, nor copy its titles into the report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "neighbour/neighbour_host.hpp"

namespace jarvok::testing {
namespace {

// A root file of index records: the first all zero, the second a message whose title holds the
// stop string.
std::string rootIndex() {
  return std::string(kIndexRecordLength, '\0') +
         indexRecordOf({.number = 1, .title = "spam root-only title"});
}

struct IndexCase {
  const char* name;
  // The MSG_FILE value, placing what it needs in the folder.
  std::function<std::string(const NeighbourHost&, const Victim&)> place;
};

TEST(NeighbourIndex, ARootFileNamedAsTheIndexIsNeitherHeldNorReported) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  const IndexCase cases[] = {
      {"a path from the root",
       [](const NeighbourHost&, const Victim& v) { return dosPathFromRoot(v.path()); }},
      {"a path by ..",
       [](const NeighbourHost&, const Victim& v) {
         return "..\\" + v.folder().filename().string() + "\\secret";
       }},
      {"a link in the folder",
       [](const NeighbourHost& n, const Victim& v) {
         n.link("MAIL/MESSAGES.IDX", v.path());
         return std::string("MAIL\\MESSAGES.IDX");
       }},
      {"a link below a drive's folder",
       [](const NeighbourHost& n, const Victim& v) {
         n.link("C/KV", v.folder());
         return std::string("C:\\KV\\SECRET");
       }},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Victim victim(rootIndex());
    NeighbourHost neighbour;
    const std::string msgFile = c.place(neighbour, victim);
    neighbour.host().parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL",
                                 "MSG_FILE = " + msgFile, "MSG_DIR = MAIL\\"});
    neighbour.host().stopList("0", {"SPAM"});
    neighbour.host().body(1, bodyOf({.number = 1, .text = "spam\r\n"}));
    neighbour.handOver();

    const ProcessResult result =
        neighbour.run({"JARVOK_DRIVE_C=" + (neighbour.path() / "C").string()});

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(victim.unchanged());
    EXPECT_EQ(neighbour.report().find("root-only"), std::string::npos)
        << visible(neighbour.report());
  }
}

}  // namespace
}  // namespace jarvok::testing
