/*
 * Checks how a run started as root settles on the user it goes on as. The choice is first tested
 * as a plain function of uid, folder status and named user, then the wording of a refusal, then
 * the lookup of accounts and their groups, and last the real change of the process's ids. The
 * tests that switch do so in a child process, because a switch cannot be undone and would spoil
 * the test program; the lambda's result comes back as a status, 0 when its checks held. Tests that
 * need accounts of their own skip themselves where none can be created.
 */
#include "platform/run_user.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/test_account.hpp"

namespace jarvok::platform {
namespace {

using testing::TestAccount;

constexpr uid_t kRoot = 0;
constexpr uid_t kHostUser = 1000;
constexpr gid_t kHostGroup = 1000;

// One row of the table. `folder` is written as owner uid, group gid, mode bits and whether an
// access ACL is present; an empty `named` stands for no user named.
struct ChoiceCase {
  const char* name;
  uid_t effectiveUid;
  FolderStatus folder;
  const char* named;
  RunUserChoice expected;
};

TEST(RunUser, ChoosesByTheFolderItsBitsAndTheNamedUser) {
  using enum RunUserChoice;
  // For a folder of root, write access by others decides. Mode 0775 with group 0 is unchanged, as
  // the group bit 020 serves root's own group, while 0770 with group 1000 is refused. With an ACL
  // the group bits hold its mask, so 0770 is refused even for group 0, and 0750 is not. A named
  // user takes precedence over both the refusal and the folder's owner.
  const ChoiceCase cases[] = {
      {"not root: left as it is", kHostUser, {kRoot, 0, 0777, false}, "", unchanged},
      {"not root: JARVOK_USER changes nothing",
       kHostUser,
       {kRoot, 0, 0777, false},
       "root",
       unchanged},
      {"the host user's folder", kRoot, {kHostUser, kHostGroup, 0755, false}, "", folderOwner},
      {"the host user's folder, open to all",
       kRoot,
       {kHostUser, kHostGroup, 0777, false},
       "",
       folderOwner},
      {"root's private folder (a scratch folder)", kRoot, {kRoot, 0, 0700, false}, "", unchanged},
      {"root's folder, root's group may write", kRoot, {kRoot, 0, 0775, false}, "", unchanged},
      {"root's folder, another group reads only",
       kRoot,
       {kRoot, kHostGroup, 0750, false},
       "",
       unchanged},
      {"root's folder, every user may write", kRoot, {kRoot, 0, 0757, false}, "", refused},
      {"root's folder, sticky and open to all", kRoot, {kRoot, 0, 01777, false}, "", refused},
      {"root's folder, another group may write",
       kRoot,
       {kRoot, kHostGroup, 0770, false},
       "",
       refused},
      {"root's folder, set-group-id, another group",
       kRoot,
       {kRoot, kHostGroup, 02770, false},
       "",
       refused},
      {"root's folder, an ACL whose mask lets write", kRoot, {kRoot, 0, 0770, true}, "", refused},
      {"root's folder, an ACL whose mask does not", kRoot, {kRoot, 0, 0750, true}, "", unchanged},
      {"refused, but the user is named", kRoot, {kRoot, kHostGroup, 0770, false}, "kv", named},
      {"refused, named by uid", kRoot, {kRoot, 0, 0777, false}, "1000", named},
      {"refused, named root", kRoot, {kRoot, 0, 0777, false}, "root", named},
      {"the owner's folder, another user named",
       kRoot,
       {kHostUser, kHostGroup, 0755, false},
       "kv2",
       named},
  };
  // Uid and folder status are passed in as values, so the rows for root need neither a root
  // process nor a real folder.
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(chooseRunUser(c.effectiveUid, c.folder, c.named), c.expected) << c.name;
  }
}

TEST(RunUser, TheRefusalSaysWhichBitsLetOthersWriteAndHowToNameTheUser) {
  EXPECT_EQ(othersMayWrite({kRoot, 0, 01777, false}), "every user may write it (mode 1777)");
  // Group 0 alone would be harmless here; the ACL flag makes the same group bits count as access
  // for others.
  EXPECT_EQ(othersMayWrite({kRoot, 0, 0770, true}),
            "its access ACL lets users or groups other than root write it (mode 0770)");
  // A gid without a name in the group database shows as its number.
  EXPECT_EQ(othersMayWrite({kRoot, 4000000000u, 0770, false}),
            "group 4000000000 may write it (mode 0770)");
  // The empty text means that nobody but root and its group may write.
  EXPECT_EQ(othersMayWrite({kRoot, 0, 0775, false}), "");
  const std::string text = refusalText("every user may write it (mode 0777)");
  EXPECT_NE(text.find("every user may write it"), std::string::npos) << text;
  EXPECT_NE(text.find("JARVOK_USER"), std::string::npos) << text;
  // The refusal has to stay a single line.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(RunUser, AnAccountHasItsDatabaseGroupsAndAUidWithoutEntryTheFolderGroup) {
  // The second argument is the folder's group, a fallback for uids without an entry; root has one,
  // so its gid comes from the database.
  const auto root = accountOfUid(0, 0);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->gid, 0u);
  EXPECT_NE(std::find(root->groups.begin(), root->groups.end(), 0u), root->groups.end());

  // 4000000000 is no user of the database.
  const auto unknown = accountOfUid(4000000000u, kHostGroup);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->name, "4000000000");
  EXPECT_EQ(unknown->gid, kHostGroup);
  // Without an entry there are no database groups to add, so the folder's group is the whole list.
  EXPECT_EQ(unknown->groups, std::vector<gid_t>{kHostGroup});
  // With folder group 0 the fallback would put an unknown uid into root's group, so the lookup
  // gives no account instead.
  EXPECT_FALSE(accountOfUid(4000000000u, 0).has_value()) << "root's group for a stranger";

  EXPECT_EQ(accountNamed("root", kHostGroup)->uid, 0u);
  // Digits are looked up as a uid, and the account then carries the name of its entry, not the
  // digits.
  EXPECT_EQ(accountNamed("0", kHostGroup)->name, "root");
  EXPECT_FALSE(accountNamed("no-such-user-of-jarvok", kHostGroup).has_value());
  // Twenty nines do not fit even 64 bits; the lookup must fail rather than wrap round to some
  // other uid.
  EXPECT_FALSE(accountNamed("99999999999999999999", kHostGroup).has_value());
  // 4294967295 is 2^32 - 1, the same bits as uid_t -1, which calls such as setresuid take as
  // "leave unchanged".
  EXPECT_FALSE(accountNamed("4294967295", kHostGroup).has_value()) << "the uid -1";
}

TEST(RunUser, ANamedAccountBringsItsSupplementaryGroups) {
  if (!testing::canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  const TestAccount other;
  // This account also joins the group of `other`, so `other` has to be created first; being
  // declared first, it is also destroyed last.
  const TestAccount account({other.name()});
  ASSERT_TRUE(other.valid() && account.valid());
  const auto named = accountNamed(account.name(), 0);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->uid, account.uid());
  EXPECT_EQ(named->gid, account.gid());
  // The order of the groups is not part of the contract, so a sorted copy is compared.
  std::vector<gid_t> groups = named->groups;
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<gid_t>{std::min(account.gid(), other.gid()),
                                        std::max(account.gid(), other.gid())}));
  EXPECT_EQ(accountNamed(std::to_string(account.uid()), 0)->name, account.name());
}

// In a child: the switch, then what the process is.
TEST(RunUser, TheSwitchIsForGood) {
  if (!testing::canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  const TestAccount account;
  ASSERT_TRUE(account.valid());
  const Account target{account.uid(), account.gid(), {account.gid()}, account.name()};
  // Status 1 means the switch itself failed, 2 that the ids are wrong or root could be regained.
  const int status = testing::inChildProcess([&] {
    if (!switchToAccount(target).empty()) return 1;
    // All three uids matter: with a saved uid still 0, the process could make itself root again.
    uid_t r = 0, e = 0, s = 0;
    ::getresuid(&r, &e, &s);
    gid_t groups[4];
    const int count = ::getgroups(4, groups);
    const bool isAccount = r == account.uid() && e == account.uid() && s == account.uid() &&
                           count == 1 && groups[0] == account.gid();
    // Both calls need privileges, so both must fail once the switch is complete.
    const bool noWayBack = ::setuid(0) != 0 && ::setgroups(0, nullptr) != 0;
    return isAccount && noWayBack ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

// becomeRunUser in a child in a folder of a test account: the process is that account.
TEST(RunUser, ARootRunBecomesTheFolderOwnerOrRefusesInAFolderOthersMayWrite) {
  if (!testing::canCreateTestAccounts()) GTEST_SKIP() << "needs root and useradd";
  const TestAccount other;
  const TestAccount account({other.name()});
  ASSERT_TRUE(other.valid() && account.valid());
  const testing::TempDir owned;
  account.own(owned.path());
  // The groups of the process as a sorted list.
  const auto groupsNow = [] {
    // The first call, with size 0, just returns the count; the second fills the vector.
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(
        static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    std::sort(groups.begin(), groups.end());
    return groups;
  };
  std::vector<gid_t> accountGroups = {account.gid(), other.gid()};
  std::sort(accountGroups.begin(), accountGroups.end());
  const testing::TempDir shared;
  // The folder belongs to root, as the test runs as root; the mode opens it to all.
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);

  const auto inChild = [](const std::filesystem::path& dir, const char* named,
                          const std::function<bool(const RunUser&)>& expect) {
    // becomeRunUser gets no path and judges the current folder, so chdir must come first. Status 3
    // tells a failed chdir from an unmet expectation, 1.
    return testing::inChildProcess([&] {
      if (::chdir(dir.c_str()) != 0) return 3;
      return expect(becomeRunUser(named)) ? 0 : 1;
    });
  };
  EXPECT_EQ(inChild(owned.path(), "",
                    [&](const RunUser& user) {
                      return user.refusal.empty() && user.name == account.name() &&
                             ::geteuid() == account.uid() && ::getegid() == account.gid() &&
                             groupsNow() == accountGroups;
                    }),
            0)
      << "the owner's folder";
  // A refusal changes no ids: the child is still root.
  EXPECT_EQ(inChild(shared.path(), "",
                    [](const RunUser& user) {
                      return !user.refusal.empty() && user.name == "root" && ::geteuid() == 0;
                    }),
            0)
      << "root's folder open to all";
  EXPECT_EQ(inChild(shared.path(), account.name().c_str(),
                    [&](const RunUser& user) {
                      return user.refusal.empty() && ::geteuid() == account.uid();
                    }),
            0)
      << "root's folder open to all, the user named";
  EXPECT_EQ(inChild(shared.path(), "root",
                    [](const RunUser& user) {
                      return user.refusal.empty() && user.name == "root" && ::geteuid() == 0;
                    }),
            0)
      << "root's folder open to all, root named";
  // An unknown name is refused too, and does not fall back to root or the folder's owner.
  EXPECT_EQ(inChild(shared.path(), "no-such-user-of-jarvok",
                    [](const RunUser& user) { return !user.refusal.empty() && ::geteuid() == 0; }),
            0)
      << "a name without entry";
}

}  // namespace
}  // namespace jarvok::platform
