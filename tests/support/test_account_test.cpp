/*
 * Exercises TestAccount against the machine's real user database, so every test first asks
 * canCreateTestAccounts() and is skipped where accounts cannot be made. The accounts live in
 * scopes: two of the tests look after the destructors have run, to see that nothing stays behind.
 * What must run in another process comes back as an exit status, as bytes in a pipe or as captured
 * output.
 */
#include "support/test_account.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace jarvok::testing {
namespace {

bool accountExists(const std::string& name) {
  return ::getpwnam(name.c_str()) != nullptr;
}

TEST(TestAccount, IsMadeWithAGroupOfItsOwnAndRemovedAfter) {
  if (!canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  // Declared outside the inner scope, because the account is looked up by name once its object is
  // gone.
  std::string name;
  {
    const TestAccount account;
    ASSERT_TRUE(account.valid());
    name = account.name();
    const passwd* entry = ::getpwnam(name.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pw_uid, account.uid());
    EXPECT_EQ(entry->pw_gid, account.gid());
    EXPECT_NE(account.uid(), 0u);
    EXPECT_NE(account.gid(), 0u);
  }
  EXPECT_FALSE(accountExists(name));
}

TEST(TestAccount, ProcessesMakingAccountsAtOnceEachGetTheirOwn) {
  if (!canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  // Each child makes an account while the others do and says through its pipe which uid it got;
  // it keeps the account until every child has told (the parent closes `hold` then), so that no
  // uid freed by one child's removal can be given to another.
  constexpr int kChildren = 6;
  int fds[2];
  int hold[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::pipe(hold), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      ::close(hold[1]);
      // Stays 1 until the uid has been written in full. The account has a block of its own because
      // _exit runs no destructors: without the block the account would stay in the user database.
      int code = 1;
      {
        const TestAccount account;
        if (account.valid() && accountExists(account.name())) {
          const uid_t uid = account.uid();
          code = ::write(fds[1], &uid, sizeof uid) == sizeof uid ? 0 : 1;
        }
        ::close(fds[1]);
        char ignored = 0;
        // Ends only when no process holds hold[1] any more, which is why each child closes its own
        // copy first; with one left open the wait would never end.
        while (::read(hold[0], &ignored, 1) > 0) {
        }
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(fds[1]);
  ::close(hold[0]);
  std::set<uid_t> uids;
  uid_t uid = 0;
  while (::read(fds[0], &uid, sizeof uid) == sizeof uid) uids.insert(uid);
  ::close(fds[0]);
  ::close(hold[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // The set drops repeats, so six entries mean six different uids; two children sharing one would
  // leave five.
  EXPECT_EQ(uids.size(), static_cast<std::size_t>(kChildren));
  for (const uid_t each : uids) EXPECT_EQ(::getpwuid(each), nullptr) << each << " left behind";
}

TEST(TestAccount, AChildRunsAsTheAccountWithNoWayBackToRoot) {
  if (!canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  const TestAccount account;
  ASSERT_TRUE(account.valid());
  const int status = runAs(account, [&account] {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    ::getresuid(&ruid, &euid, &suid);
    ::getresgid(&rgid, &egid, &sgid);
    gid_t groups[8];
    // There is room for more than the one group expected: groups kept from root show as a larger
    // count, or as -1 when they are more than eight.
    const int count = ::getgroups(8, groups);
    const bool isAccount = ruid == account.uid() && euid == account.uid() &&
                           suid == account.uid() && rgid == account.gid() &&
                           egid == account.gid() && sgid == account.gid() && count == 1 &&
                           groups[0] == account.gid();
    return isAccount && ::setuid(0) != 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST(TestAccount, RunsAProgramAsTheAccountAndOwnsAFolderForIt) {
  if (!canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  const TestAccount account;
  ASSERT_TRUE(account.valid());
  const TempDir dir;
  dir.write("inner/file", "x");
  ASSERT_EQ(::symlink("/etc/passwd", (dir / "link").c_str()), 0);
  account.own(dir.path());
  // The empty name stands for the folder itself.
  for (const char* name : {"", "inner", "inner/file", "link"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, account.uid()) << name;
    EXPECT_EQ(st.st_gid, account.gid()) << name;
  }
  struct stat target {};
  ASSERT_EQ(::stat("/etc/passwd", &target), 0);
  EXPECT_EQ(target.st_uid, 0u) << "own() followed the link";

  const auto result = runProgramAs(account, "/usr/bin/id", {"-u"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output, std::to_string(account.uid()) + "\n");
}

}  // namespace
}  // namespace jarvok::testing
