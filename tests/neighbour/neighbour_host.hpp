// The set-up of the hostile-neighbour tests: a host folder that belongs to an account made for the
// test (the neighbour, the host's own unprivileged user, who may place any name in it), victims
// outside it that only root may read or write, and the real binary run as root in the folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_account.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {

// Skips the test where it cannot be root with a second account (outside CI, as an ordinary user).
#define JARVOK_NEEDS_ROOT_AND_NEIGHBOUR()                                            \
  do {                                                                               \
    if (!::jarvok::testing::canCreateTestAccounts()) {                               \
      GTEST_SKIP() << "needs root and useradd: a run as root with a second account"; \
    }                                                                                \
  } while (false)

// A file of root's with mode 0600, in a folder of root's that every user may pass through (as
// /etc/shadow is), holding known bytes.
class Victim {
 public:
  explicit Victim(std::string_view bytes, std::string_view name = "secret");
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  const std::string& bytes() const { return bytes_; }
  // Success when the file holds its bytes still (compared whole), is root's with mode 0600, and
  // nothing else appeared beside it.
  ::testing::AssertionResult unchanged() const;

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::string bytes_;
};

// Pins the calling process to one CPU (`cpu` modulo the cores), where the machine has more than
// one, so a racer and the run it races get different ones.
void pinToCpu(unsigned cpu);

// The names in a folder, each with its bytes, owner and mode (a link's own): what a test compares
// before and after a race.
std::map<std::string, std::string> folderState(const std::filesystem::path& folder);

// Starts the racer of a folder-swap race: a child on CPU 0 that becomes the numeric account
// `uid` and `gid` (no entry in the user database needed) and swaps the names `a` and `b` in
// `folder` (a folder and a link) in one step, over and over, until it is killed. Gives its pid.
pid_t startSwapping(const std::filesystem::path& folder, const std::string& a, const std::string& b,
                    uid_t uid, gid_t gid);

// The rounds of a folder-swap race: `perCore` for each core to race on, up to four, under the
// sanitizers `perCoreSanitized` (roundsFor).
int raceRounds(int perCore, int perCoreSanitized);

// Runs `program` in `folder` as root, named so (JARVOK_USER=root: a folder's owner is not taken on
// where the user is named), pinned to CPU 1 while the racer has CPU 0; standard output piped.
ProcessResult runAsRootBesideRacer(const std::string& program, const std::filesystem::path& folder);

// `path` as a DOS path from the root, without a drive: "\tmp\jarvok-test-1\secret".
std::string dosPathFromRoot(const std::filesystem::path& path);

// A host folder of the neighbour's: the test writes the host's files and places the neighbour's
// names, then hands the folder over, then runs.
class NeighbourHost {
 public:
  explicit NeighbourHost(HostLayout layout = {});
  HostFolder& host() { return host_; }
  const HostFolder& host() const { return host_; }
  const std::filesystem::path& path() const { return host_.path(); }
  const TestAccount& neighbour() const { return neighbour_; }
  // A symbolic link at `name` (below the folder) to `target`, as the neighbour places it.
  void link(std::string_view name, const std::filesystem::path& target) const;
  // Gives the folder and everything in it to the neighbour (links themselves, not their targets).
  void handOver() const;
  // Runs jarvok as root in the folder with the environment as given (KEY=VALUE).
  ProcessResult run(const std::vector<std::string>& environment = {}) const;
  // The report's bytes, or empty when there is none.
  std::string report() const;

 private:
  TestAccount neighbour_;
  HostFolder host_;
};

}  // namespace jarvok::testing
