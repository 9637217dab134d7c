/*
 * Decides which user a run started as root goes on as, and makes the switch. becomeRunUser drives
 * it: it reads the current directory's status, turns the choice into a target account or a refusal
 * text, and hands the account to switchToAccount. Accounts come from the user and group databases,
 * with the folder's group as the fallback for a uid that has no entry. Refusals and failed steps
 * travel as texts, where an empty one means there was none.
 */
#include "platform/run_user.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/file_message.hpp"

namespace jarvok::platform {

namespace {

constexpr gid_t kRootGroup = 0;
constexpr std::size_t kFirstBufferSize = 1024;
// Ten doublings from the first size reach this 1 MiB bound, which keeps the lookup loop finite.
constexpr std::size_t kLargestBufferSize = 1 << 20;

// The user database's entry of `uid` or of `name` (getpwuid_r / getpwnam_r with a buffer grown
// as asked): the entry's uid, gid and name, or nothing.
template <typename Lookup>
std::optional<Account> entryFrom(Lookup&& lookup) {
  std::vector<char> buffer(kFirstBufferSize);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLargestBufferSize) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry gives error 0 and a null `found`, a failing lookup an error number.
    // Both end as nothing, as does ERANGE at the largest buffer size.
    if (error != 0 || found == nullptr) return std::nullopt;
    return Account{entry.pw_uid, entry.pw_gid, {}, entry.pw_name};
  }
}

// The supplementary groups of the user `name` with primary group `gid`, from the group database.
std::vector<gid_t> groupsOf(const std::string& name, gid_t gid) {
  int count = 16;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // `count` goes in as the room and comes back as the number needed: with 20 groups the first call
  // fails, the vector grows to 20 and the second call succeeds.
  while (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
  }
  // Cuts off the unused tail. Its zeros would otherwise reach setgroups as gid 0, root's group.
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

std::optional<Account> withGroups(std::optional<Account> account) {
  if (account) account->groups = groupsOf(account->name, account->gid);
  return account;
}

// An account for a uid the user database does not know: the folder's group alone.
std::optional<Account> withoutEntry(uid_t uid, gid_t folderGroup) {
  if (folderGroup == kRootGroup) return std::nullopt;
  return Account{uid, folderGroup, {folderGroup}, std::to_string(uid)};
}

// Takes the text only if all of it is one number in range: "1001" gives 1001, while "1001x" or a
// number too large for uid_t gives nothing, and accountNamed then tries it as a name.
std::optional<uid_t> uidDigits(std::string_view text) {
  uid_t uid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The value -1 tells setresuid to leave an id as it is, so it cannot stand for a user.
  if (uid == static_cast<uid_t>(-1)) return std::nullopt;
  return uid;
}

std::string groupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? std::string(entry->gr_name) : std::to_string(gid);
}

// Four digits from the shifts 9, 6, 3 and 0, so the sticky and set-id bits show and the file type
// is dropped: st_mode 041777 gives "1777".
std::string octal(mode_t mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3) {
    digits.push_back(static_cast<char>('0' + ((mode >> shift) & 7)));
  }
  return digits;
}

// Tried after the switch: each must fail, or the process is root (or root's group) again.
bool regainsRoot(gid_t gid) {
  // An account whose own group is gid 0 may take that group again, so setgid is not tried for it.
  return ::setuid(0) == 0 || ::seteuid(0) == 0 || (gid != kRootGroup && ::setgid(kRootGroup) == 0);
}

std::string failedStep(const char* step) {
  return std::string(step) + " failed: " + systemErrorText(errno);
}

std::optional<Account> entryOfUid(uid_t uid) {
  return entryFrom([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
    return ::getpwuid_r(uid, entry, buffer, size, found);
  });
}

std::string nameOfUid(uid_t uid) {
  const auto account = entryOfUid(uid);
  return account ? account->name : std::to_string(uid);
}

}  // namespace

std::optional<FolderStatus> currentFolderStatus() {
  struct stat status {};
  if (::stat(".", &status) != 0) return std::nullopt;
  FolderStatus folder{status.st_uid, status.st_gid, status.st_mode, false};
  // The access ACL's size alone: present means the group bits are its mask.
  folder.hasAccessAcl = ::getxattr(".", "system.posix_acl_access", nullptr, 0) > 0;
  return folder;
}

std::string othersMayWrite(const FolderStatus& folder) {
  if ((folder.mode & S_IWOTH) != 0)
    return "every user may write it (mode " + octal(folder.mode) + ")";
  if ((folder.mode & S_IWGRP) == 0) return {};
  // Looked at before the group, because with an ACL the group bits are not the owning group's
  // alone. Mode 0775 with group 0 gives an empty text without an ACL, and this one with it.
  if (folder.hasAccessAcl) {
    return "its access ACL lets users or groups other than root write it (mode " +
           octal(folder.mode) + ")";
  }
  if (folder.group == kRootGroup) return {};
  return "group " + groupName(folder.group) + " may write it (mode " + octal(folder.mode) + ")";
}

RunUserChoice chooseRunUser(uid_t effectiveUid, const FolderStatus& folder,
                            std::string_view namedUser) {
  if (effectiveUid != 0) return RunUserChoice::unchanged;
  // Comes before any look at the folder, so a root-owned folder open to others is not refused once
  // a user is named.
  if (!namedUser.empty()) return RunUserChoice::named;
  if (folder.owner != 0) return RunUserChoice::folderOwner;
  return othersMayWrite(folder).empty() ? RunUserChoice::unchanged : RunUserChoice::refused;
}

std::string refusalText(std::string_view why) {
  return "refusing to run as root: the host folder belongs to root but " + std::string(why) +
         ", so its files may be links placed by another user. Name the user to run as in " +
         std::string(kRunUserVariable) +
         " (a user name or a numeric uid; root to stay root), for the unit in its environment "
         "file /etc/jarvok/<instance>.env";
}

std::optional<Account> accountOfUid(uid_t uid, gid_t folderGroup) {
  auto account = withGroups(entryOfUid(uid));
  return account ? account : withoutEntry(uid, folderGroup);
}

std::optional<Account> accountNamed(std::string_view named, gid_t folderGroup) {
  // Digits come first: "1001" is taken as a uid even if some user has that as a name.
  if (const auto uid = uidDigits(named)) return accountOfUid(*uid, folderGroup);
  const std::string name(named);
  return withGroups(
      entryFrom([&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
      }));
}

// The order is fixed: setgroups and setresgid need the privilege that setresuid gives away, so the
// user goes last.
std::string switchToAccount(const Account& account) {
  if (::setgroups(account.groups.size(), account.groups.data()) != 0) {
    return failedStep("setgroups");
  }
  if (::setresgid(account.gid, account.gid, account.gid) != 0) return failedStep("setresgid");
  if (::setresuid(account.uid, account.uid, account.uid) != 0) return failedStep("setresuid");
  uid_t realUid = 0, effectiveUid = 0, savedUid = 0;
  gid_t realGid = 0, effectiveGid = 0, savedGid = 0;
  ::getresuid(&realUid, &effectiveUid, &savedUid);
  ::getresgid(&realGid, &effectiveGid, &savedGid);
  // All six ids are compared, since a saved id left at 0 would let the process return to root
  // later.
  const bool switched = realUid == account.uid && effectiveUid == account.uid &&
                        savedUid == account.uid && realGid == account.gid &&
                        effectiveGid == account.gid && savedGid == account.gid;
  // Tried last, because regaining root changes the process if it works. An account with uid 0
  // would be reported here, so becomeRunUser returns before the switch for it.
  if (!switched || regainsRoot(account.gid))
    return "the switch to the user left a way back to root";
  return {};
}

namespace {

// The account a root run becomes, or, with none, why it refuses.
struct Target {
  std::optional<Account> account;
  std::string refusal;
};

Target targetOf(RunUserChoice choice, const FolderStatus& folder, std::string_view namedUser) {
  const std::string fix = std::string(". Name the user to run as in ") + kRunUserVariable;
  switch (choice) {
    case RunUserChoice::unchanged:
      // With no entry for uid 0 both account and refusal stay empty, which becomeRunUser also
      // takes as staying root.
      return {accountOfUid(0, kRootGroup), {}};
    case RunUserChoice::refused:
      return {std::nullopt, refusalText(othersMayWrite(folder))};
    case RunUserChoice::folderOwner:
      if (auto account = accountOfUid(folder.owner, folder.group)) return {account, {}};
      return {std::nullopt, "refusing to run as root: the host folder's owner, uid " +
                                std::to_string(folder.owner) +
                                ", has no entry in the user database and the folder's group is "
                                "root's" +
                                fix};
    case RunUserChoice::named:
      if (auto account = accountNamed(namedUser, folder.group)) return {account, {}};
      return {std::nullopt, "refusing to run as root: " + std::string(kRunUserVariable) +
                                " names no user of the user database (or a uid without entry "
                                "in a folder of root's group)"};
  }
  return {};
}

}  // namespace

RunUser becomeRunUser(std::string_view namedUser) {
  const uid_t effectiveUid = ::geteuid();
  if (effectiveUid != 0) return {nameOfUid(effectiveUid), {}};
  const auto folder = currentFolderStatus();
  if (!folder) {
    return {"root", "refusing to run as root: the host folder's status cannot be read: " +
                        systemErrorText(errno)};
  }
  const Target target = targetOf(chooseRunUser(0, *folder, namedUser), *folder, namedUser);
  if (!target.account) return {"root", target.refusal};
  // A choice of staying root and a JARVOK_USER that names root both end here, with ids and groups
  // untouched.
  if (target.account->uid == 0) return {"root", {}};
  if (const std::string failed = switchToAccount(*target.account); !failed.empty()) {
    // Says root whatever ids the process has by now, as the switch may have stopped halfway.
    return {"root", "refusing to run: cannot become " + target.account->name + ": " + failed};
  }
  return {target.account->name, {}};
}

}  // namespace jarvok::platform
