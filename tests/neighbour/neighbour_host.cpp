/*
 * Builds what the hostile-neighbour tests run against and measures the outcome. A test writes its
 * host files and links, hands the folder over, runs the real binary, then compares the report and
 * the victim with what it knew before. For races, a forked child keeps exchanging two names while
 * the program runs pinned to another CPU where there is one.
 */
#include "neighbour/neighbour_host.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace jarvok::testing {

// The path is built from the temporary folder, so that member must stay declared first. Both modes
// are set explicitly, so the umask has no say in them.
Victim::Victim(std::string_view bytes, std::string_view name) : path_(dir_ / name), bytes_(bytes) {
  writeFile(path_, bytes_);
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(path_, std::filesystem::perms(0600));
}

::testing::AssertionResult Victim::unchanged() const {
  struct stat status {};
  // Does not follow links, so a symbolic link put in the file's place fails the regular-file test
  // below.
  if (::lstat(path_.c_str(), &status) != 0) {
    return ::testing::AssertionFailure() << path_ << " is gone";
  }
  if (!S_ISREG(status.st_mode) || status.st_uid != 0 || (status.st_mode & 07777) != 0600) {
    return ::testing::AssertionFailure() << path_ << " is no longer root's, 0600 and regular";
  }
  const std::string now = readFile(path_);
  if (now != bytes_) {
    return ::testing::AssertionFailure() << path_ << " now holds " << visible(now);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    if (entry.path() != path_) {
      return ::testing::AssertionFailure() << entry.path() << " appeared beside the victim";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string dosPathFromRoot(const std::filesystem::path& path) {
  std::string dos;
  for (const auto& part : path.relative_path()) dos += "\\" + part.string();
  return dos;
}

NeighbourHost::NeighbourHost(HostLayout layout) : host_(std::move(layout)) {}

void NeighbourHost::link(std::string_view name, const std::filesystem::path& target) const {
  const auto at = host_.path() / name;
  std::filesystem::create_directories(at.parent_path());
  // Creating a link fails where the name exists. Removing a link leaves its target alone.
  std::filesystem::remove(at);
  std::filesystem::create_symlink(target, at);
}

void NeighbourHost::handOver() const {
  neighbour_.own(host_.path());
}

ProcessResult NeighbourHost::run(const std::vector<std::string>& environment) const {
  return runProgram(JARVOK_BINARY, {}, host_.path(), environment);
}

std::string NeighbourHost::report() const {
  // A missing report and an empty one look the same here.
  return host_.hasReport() ? host_.reportFile() : std::string();
}

std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // The mode is written in decimal: a root file with mode 0600 ends in "/0/384".
    state[entry.path().filename().string()] = readFile(entry.path()) + "/" +
                                              std::to_string(info.st_uid) + "/" +
                                              std::to_string(info.st_mode & 07777);
  }
  return state;
}

pid_t startSwapping(const std::filesystem::path& folder, const std::string& a, const std::string& b,
                    uid_t uid, gid_t gid) {
  const pid_t child = ::fork();
  // A failed fork returns -1 here too, so callers must check for a positive pid before signalling
  // it.
  if (child != 0) return child;
  pinToCpu(0);
  // Opened before the account is taken: the folders above it need not be open to the account.
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY);
  // Groups go first: once the user ID is given up, the process may no longer change them.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    ::_exit(127);
  }
  // The exchange is atomic, so neither name is ever briefly absent.
  for (;;) ::renameat2(dir, a.c_str(), dir, b.c_str(), RENAME_EXCHANGE);
}

int raceRounds(int perCore, int perCoreSanitized) {
  // An unknown core count (0) becomes 1. With 8 cores the cap gives 4, so 25 per core makes 100.
  const int cores =
      static_cast<int>(std::min(std::max(1u, std::thread::hardware_concurrency()), 4u));
  return roundsFor(perCore * cores, perCoreSanitized * cores);
}

ProcessResult runAsRootBesideRacer(const std::string& program,
                                   const std::filesystem::path& folder) {
  return runProgram(program, {}, folder, {"JARVOK_USER=root"}, StandardOutput::pipe, [] {
    pinToCpu(1);
    return true;
  });
}

void pinToCpu(unsigned cpu) {
  const unsigned cores = std::thread::hardware_concurrency();
  // Also keeps the modulo below from dividing by zero when the count is unknown.
  if (cores < 2) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu % cores, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

}  // namespace jarvok::testing
