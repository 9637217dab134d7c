// The user a run is. A run started as root does the host's work as the host's own user: before
// it opens any file it becomes the owner of the host folder (the current directory), with that
// user's group and supplementary groups from the user database, for good. So a link, a hard link
// or a path that a user who may write the folder places there reaches only what that user could
// reach anyway.
//
// The rule, for a process whose effective user is root:
// - JARVOK_USER set (not empty): the run becomes that user, named by name or by numeric uid; a
//   name or uid of root keeps root. A name not in the user database refuses.
// - Otherwise a folder owned by a user other than root: the run becomes that user.
// - Otherwise (the folder is root's): the run stays root, unless a user other than root may write
//   the folder, which refuses: write for others, write for a group other than root's (gid 0), or
//   write in the group bits of a folder with an access ACL, where those bits are the ACL's mask
//   and so the bound of every named user and group. The sticky bit changes nothing.
// A uid without an entry in the user database runs with the folder's group alone as its group;
// when that group is root's it refuses. A process that is not root is left as it is, whatever
// JARVOK_USER says.
//
// A refused run does nothing in the folder: it stays root only to end with its
// configuration-phase failure. A switch that fails, or after which root could be regained,
// refuses too.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok::platform {

// The environment variable that names the user a root run runs as.
inline constexpr char kRunUserVariable[] = "JARVOK_USER";

// The folder's owner and permission bits, as its status gives them.
struct FolderStatus {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;            // the permission bits (st_mode)
  bool hasAccessAcl = false;  // an access ACL beyond the permission bits
};

// What a run started as `effectiveUid` does.
enum class RunUserChoice {
  unchanged,    // not root, or root and staying root
  folderOwner,  // becomes the folder's owner
  named,        // becomes the user JARVOK_USER names
  refused,      // a root-owned folder that others may write, and no user named
};

// The current directory's status (stat and the presence of an access ACL); nothing when it
// cannot be read.
std::optional<FolderStatus> currentFolderStatus();

// The choice of the rule above; `namedUser` is the value of JARVOK_USER, empty when unset.
// Raises nothing, reads nothing.
RunUserChoice chooseRunUser(uid_t effectiveUid, const FolderStatus& folder,
                            std::string_view namedUser);

// Why a root run refuses in a root-owned folder that others may write: which of the bits let
// them ("group 1001 may write it"); empty when none does.
std::string othersMayWrite(const FolderStatus& folder);

// The one message of a refusal for a person: why, and how to name the user.
std::string refusalText(std::string_view why);

// A user as the process takes it on.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the supplementary groups, the group itself among them
  std::string name;           // the user database's name, or the uid's digits
};

// The account of `uid` from the user database: its group and groups; a uid without an entry
// gets `folderGroup` alone, or nothing when that is root's group.
std::optional<Account> accountOfUid(uid_t uid, gid_t folderGroup);
// The account JARVOK_USER names (a name, or digits for a uid); nothing for a name without entry
// or digits out of range.
std::optional<Account> accountNamed(std::string_view named, gid_t folderGroup);

// The user the run is, as the run driver and its log learn it.
struct RunUser {
  std::string name;     // who the run is, by name (the uid's digits where there is no entry)
  std::string refusal;  // why the run may not go on, for a person; empty when it may
};

// Takes on `account` irrevocably: supplementary groups, then group and user (real, effective,
// saved); then checks that root cannot be regained. Gives an empty text on success, else what
// failed (the process may then be left as it was, or partly switched).
std::string switchToAccount(const Account& account);

// The whole step, once at the start of a run: the current directory's status, JARVOK_USER from
// `namedUser`, the choice, and the switch. Gives the user the run now is, or the refusal.
RunUser becomeRunUser(std::string_view namedUser);

}  // namespace jarvok::platform
