#include "support/test_account.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace jarvok::testing {
namespace {

constexpr const char* kUserAdd = "/usr/sbin/useradd";
constexpr const char* kUserDel = "/usr/sbin/userdel";
// How long useradd or userdel is tried again while other test processes hold the user
// database's lock: by the clock, not by a count, so that a machine loaded by other suites (each
// try then waits its turn for a CPU) gets the same chance as an idle one.
constexpr auto kLockedFor = std::chrono::seconds(60);
// Names tried when one is taken (an account left behind by a test that was killed).
constexpr int kNameTries = 20;

// useradd's exit status for a name in use, userdel's for a name not in use.
constexpr int kNameInUse = 9;
constexpr int kNoSuchUser = 6;

// An exit status worth another try: any failure but the name's, for the usual one is a lock of
// the password, group or subordinate id files that another process holds right now.
bool worthAnotherTry(int exitStatus) {
  return exitStatus != 0 && exitStatus != kNameInUse && exitStatus != kNoSuchUser;
}

// A name no other process makes: the process id and a counter of this process, lower case.
std::string freshName() {
  static std::atomic<unsigned> counter{0};
  return "jvkt" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

// Runs useradd or userdel with `arguments`, again while the database is busy; the last exit
// status.
int runAccountTool(const char* tool, const std::vector<std::string>& arguments) {
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> pause(2, 40);
  ProcessResult result;
  const auto giveUpAt = std::chrono::steady_clock::now() + kLockedFor;
  for (;;) {
    result = runProgram(tool, arguments, "/", {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    if (!worthAnotherTry(result.exitStatus) || std::chrono::steady_clock::now() >= giveUpAt) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
  }
  if (worthAnotherTry(result.exitStatus)) {
    ADD_FAILURE() << tool << " exited with " << result.exitStatus << ": " << result.errors;
  }
  return result.exitStatus;
}

}  // namespace

bool canCreateTestAccounts() {
  return ::geteuid() == 0 && ::access(kUserAdd, X_OK) == 0 && ::access(kUserDel, X_OK) == 0;
}

TestAccount::TestAccount(const std::vector<std::string>& alsoMemberOf) {
  std::vector<std::string> arguments = {"--no-create-home", "--user-group", "--shell",
                                        "/usr/sbin/nologin"};
  if (!alsoMemberOf.empty()) {
    std::string groups;
    for (const std::string& group : alsoMemberOf) groups += (groups.empty() ? "" : ",") + group;
    arguments.insert(arguments.end(), {"--groups", groups});
  }
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string name = freshName();
    arguments.push_back(name);
    const int status = runAccountTool(kUserAdd, arguments);
    arguments.pop_back();
    if (status == kNameInUse) continue;
    if (status != 0) return;
    name_ = name;
    break;
  }
  if (name_.empty()) {
    ADD_FAILURE() << "no free name for a test account";
    return;
  }
  const passwd* entry = ::getpwnam(name_.c_str());
  if (entry == nullptr) {
    ADD_FAILURE() << "the new account " << name_ << " is not in the user database";
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

TestAccount::~TestAccount() {
  if (!name_.empty()) runAccountTool(kUserDel, {name_});
}

void TestAccount::own(const std::filesystem::path& path) const {
  std::error_code ignored;
  if (::lchown(path.c_str(), uid_, gid_) != 0) ADD_FAILURE() << "cannot give away " << path;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (::lchown(it->path().c_str(), uid_, gid_) != 0) {
      ADD_FAILURE() << "cannot give away " << it->path();
    }
  }
}

bool TestAccount::become() const {
  if (!valid()) return false;
  const gid_t groups[] = {gid_};
  if (::setgroups(1, groups) != 0) return false;
  if (::setresgid(gid_, gid_, gid_) != 0) return false;
  if (::setresuid(uid_, uid_, uid_) != 0) return false;
  // Root is gone for good: the way back must be shut.
  return ::setuid(0) != 0 && ::geteuid() == uid_;
}

int inChildProcess(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runAs(const TestAccount& account, const std::function<int()>& body) {
  return inChildProcess([&] { return account.become() ? body() : 127; });
}

ProcessResult runProgramAs(const TestAccount& account, const std::string& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory,
                           const std::vector<std::string>& environment) {
  return runProgram(program, arguments, directory, environment, StandardOutput::pipe,
                    [&account] { return account.become(); });
}

}  // namespace jarvok::testing
