// A neighbour who swaps the stop list's folder with a link to a root-only folder, over and over,
// while root runs Jarvok: the stop list's replacement must stay in the one folder it found, so
// nothing in the root-only folder is created, replaced or removed, whichever way the race falls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "neighbour/neighbour_host.hpp"
#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

namespace fs = std::filesystem;

// The neighbour: an account of its own, needing no entry in the user database.
constexpr uid_t kNeighbourUid = 64123;
constexpr gid_t kNeighbourGid = 64123;

using testing::folderState;

TEST(StopListFolderSwapRace, NothingInTheFolderALinkNamesIsCreatedReplacedOrRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "the neighbour is another account: root makes it";
  testing::HostFolder host;
  host.standardParameters();
  host.stopList(" 0", {"SPAM", "W6XYZ"});
  host.messages({{.number = 1, .text = "buy SPAM now\r\n"}, {.number = 2}});

  // The root-only folder and its files, outside the host folder.
  testing::TempDir rootOnly;
  rootOnly.write("SECRET", "root's own lines\r\n");
  rootOnly.write("STOPLIST.CFG.tmp.keep", "another root file\r\n");
  ::chmod(rootOnly.path().c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(rootOnly.path())) {
    ::chmod(entry.path().c_str(), 0600);
  }
  const auto before = folderState(rootOnly.path());

  // The host folder is the neighbour's, with a link beside the stop list's folder.
  fs::create_directory_symlink(rootOnly.path(), host.path() / "ELSEWHERE");
  ASSERT_EQ(::lchown(host.path().c_str(), kNeighbourUid, kNeighbourGid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(host.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNeighbourUid, kNeighbourGid), 0);
  }

  const pid_t racer =
      testing::startSwapping(host.path(), "JARVOK", "ELSEWHERE", kNeighbourUid, kNeighbourGid);
  ASSERT_GT(racer, 0);
  int changed = 0;
  const int total = testing::raceRounds(150, 40);
  for (int round = 0; round < total; ++round) {
    const testing::ProcessResult run = testing::runAsRootBesideRacer(JARVOK_BINARY, host.path());
    EXPECT_EQ(run.exitStatus, 0) << "round " << round;
    if (folderState(rootOnly.path()) != before) {
      ++changed;
      ADD_FAILURE() << "round " << round << ": the root-only folder changed";
      break;
    }
  }
  ::kill(racer, SIGKILL);
  ::waitpid(racer, nullptr, 0);
  EXPECT_EQ(changed, 0) << "of " << total << " rounds";
  EXPECT_TRUE(folderState(rootOnly.path()) == before);

  // The stop list's own folder keeps no temporary either.
  const fs::path own =
      fs::is_symlink(host.path() / "JARVOK") ? host.path() / "ELSEWHERE" : host.path() / "JARVOK";
  EXPECT_FALSE(fs::exists(own / "STOPLIST.CFG.tmp"));
  EXPECT_TRUE(fs::exists(own / "STOPLIST.CFG"));
}

}  // namespace
}  // namespace jarvok
