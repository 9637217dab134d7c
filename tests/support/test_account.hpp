// An account of the system made for one test and removed after it: the second user of a host
// folder (its owner, a neighbour who can write it), for the tests that run as root.
//
// The account is made with useradd (a group of its own, no home directory, no login shell) under
// a name no other test process uses at the same time, and removed with userdel when the object
// goes. useradd and userdel that find the user database locked by another test's are tried again.
// Nothing in the user database is written by hand.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {

// True where accounts can be made: running as root with useradd at hand. Tests that need one
// skip otherwise.
bool canCreateTestAccounts();

class TestAccount {
 public:
  // Makes the account, a member also of the groups named (another account's own group, say);
  // fails the test (and leaves the account unusable: uid() is -1) when it cannot be made.
  explicit TestAccount(const std::vector<std::string>& alsoMemberOf = {});
  // Removes the account and its group.
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }  // the account's own group
  bool valid() const { return uid_ != static_cast<uid_t>(-1); }

  // Gives `path` and everything below it (links themselves, not what they name) to the account.
  void own(const std::filesystem::path& path) const;

  // Makes the calling process this account for good: its group alone as the supplementary
  // groups, then group and user, real, effective and saved. For a child after fork(); false
  // when a step failed.
  bool become() const;

 private:
  std::string name_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
};

// Runs `body` in a child process; its exit status is what `body` returns (128 + the signal when it
// was killed). For steps that change the process for good, as becoming another user does.
int inChildProcess(const std::function<int()>& body);

// Runs `body` in a child process that is `account`; the child's exit status is what `body`
// returns (128 + the signal when it was killed, 127 when it could not become the account).
int runAs(const TestAccount& account, const std::function<int()>& body);

// runProgram (test_support.hpp) with the program running as `account`.
ProcessResult runProgramAs(const TestAccount& account, const std::string& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory,
                           const std::vector<std::string>& environment = {});

}  // namespace jarvok::testing
