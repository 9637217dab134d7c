// A neighbour who swaps the index's folder with a link to a root-only folder, over and over, while
// root runs Jarvok over a host with many messages to hold: a hold opens the index without creating
// it, in the folder the walk holds, so nothing is ever created (or changed) in the root-only
// folder, whichever moment a swap meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
constexpr uid_t kNeighbourUid = 64124;
constexpr gid_t kNeighbourGid = 64124;
constexpr int kMessages = 40;  // every one a hit: forty holds a run

using testing::folderState;

// Stops the racer and waits until it is stopped, so the folders stay as they are.
void stopRacer(pid_t racer) {
  ::kill(racer, SIGSTOP);
  int status = 0;
  ::waitpid(racer, &status, WUNTRACED);
}

void giveToNeighbour(const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), kNeighbourUid, kNeighbourGid), 0) << path;
}

// The round's host as it starts: the index's folder in its place, every message new and a hit.
void resetHost(const testing::HostFolder& host, const std::vector<testing::Message>& messages) {
  if (fs::is_symlink(host.path() / "MAIL")) {
    ASSERT_EQ(::renameat2(AT_FDCWD, (host.path() / "MAIL").c_str(), AT_FDCWD,
                          (host.path() / "ELSEWHERE").c_str(), RENAME_EXCHANGE),
              0);
  }
  host.messages(messages);
  host.stopList(" 0", {"SPAM"});
  fs::remove(host.path() / "STOP.OUT");
  giveToNeighbour(host.path() / "MAIL/MESSAGES.IDX");
  giveToNeighbour(host.path() / "JARVOK/STOPLIST.CFG");
}

TEST(IndexFolderSwapRace, NothingIsCreatedInTheFolderALinkNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "the neighbour is another account: root makes it";
  testing::HostFolder host({.bodies = "BODIES"});
  host.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                   "MSG_DIR = BODIES\\"});
  std::vector<testing::Message> messages;
  for (int n = 1; n <= kMessages; ++n) messages.push_back({.number = n, .text = "SPAM\r\n"});
  resetHost(host, messages);

  // The root-only folder, with a file of its own, outside the host folder.
  testing::TempDir rootOnly;
  rootOnly.write("SECRET", "root's own lines\r\n");
  ::chmod(rootOnly.path().c_str(), 0700);
  ::chmod((rootOnly.path() / "SECRET").c_str(), 0600);
  const auto before = folderState(rootOnly.path());

  // The host folder is the neighbour's, with a link beside the index's folder.
  fs::create_directory_symlink(rootOnly.path(), host.path() / "ELSEWHERE");
  giveToNeighbour(host.path());
  for (const auto& entry : fs::recursive_directory_iterator(host.path())) {
    giveToNeighbour(entry.path());
  }

  const pid_t racer =
      testing::startSwapping(host.path(), "MAIL", "ELSEWHERE", kNeighbourUid, kNeighbourGid);
  ASSERT_GT(racer, 0);
  int changed = 0;
  int held = 0;
  const int total = testing::raceRounds(25, 8);
  for (int round = 0; round < total; ++round) {
    const testing::ProcessResult run = testing::runAsRootBesideRacer(JARVOK_BINARY, host.path());
    EXPECT_EQ(run.exitStatus, 0) << "round " << round;
    stopRacer(racer);
    if (folderState(rootOnly.path()) != before) {
      ++changed;
      ADD_FAILURE() << "round " << round << ": the root-only folder changed, it holds "
                    << folderState(rootOnly.path()).size() << " names";
      break;
    }
    held += run.output.find(" Files processed") != std::string::npos &&
                    run.output.find(" 0 Files processed") == std::string::npos
                ? 1
                : 0;
    resetHost(host, messages);
    ::kill(racer, SIGCONT);
  }
  ::kill(racer, SIGKILL);
  ::waitpid(racer, nullptr, 0);
  EXPECT_EQ(changed, 0) << "of " << total << " rounds";
  EXPECT_TRUE(folderState(rootOnly.path()) == before);
  std::printf("index folder swaps: %d rounds, %d with holds, %d changed the root-only folder\n",
              total, held, changed);
}

}  // namespace
}  // namespace jarvok
