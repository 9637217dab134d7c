#include "check/health_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "check/check_options.hpp"
#include "check/dry_run.hpp"
#include "platform/dos_path.hpp"
#include "support/faulty_file_system.hpp"
#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

namespace fs = std::filesystem;

// A healthy host, checked through the fault-injecting file system with the owner's write bits
// applied as for an ordinary user (the tests may run as root).
class HealthCheckTest : public ::testing::Test {
 protected:
  HealthCheckTest() {
    host_.standardParameters();
    host_.stopList("100", {"SPAM"});
    host_.messages({{.number = 101, .title = "spam"}});
    fileSystem_.ownerWriteBits = true;
  }

  // The warnings on the error stream, one a line; the exit status in `status_`.
  // `runUser` is JARVOK_USER.
  std::string check(const std::string& runUser = "") {
    testing::ScopedCurrentDir inside(host_.path());
    platform::DriveTable drives;
    std::ostringstream out;
    std::ostringstream err;
    status_ = runCheckCommand(parseCheckCommandLine({}), {fileSystem_, drives, out, err, runUser});
    return err.str();
  }

  std::string path(std::string_view name) const { return (host_.dir() / name).string(); }

  testing::HostFolder host_;
  testing::FaultyFileSystem fileSystem_;
  int status_ = -1;
};

TEST_F(HealthCheckTest, AHealthyHostGivesNoWarning) {
  EXPECT_EQ(check(), "");
  EXPECT_EQ(status_, 0);
}

// The host folder is root's only where the tests run as root.
TEST_F(HealthCheckTest, ARootFolderOthersMayWriteIsNamedWithTheVariableThatLetsARunStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "the host folder must be root's";
  ASSERT_EQ(::chmod(host_.path().c_str(), 01777), 0);
  const std::string start = "jarvok-check: warning: a run as root in the host folder (" +
                            host_.path().string() + ") would refuse to start: ";
  const std::string fix =
      "; fix: name the user to run as in JARVOK_USER (a user name or a numeric uid), for the unit "
      "in "
      "its environment file /etc/jarvok/<instance>.env\n";
  EXPECT_EQ(check(), start + "it belongs to root but every user may write it (mode 1777)" + fix);
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(check("root"), "");
  EXPECT_EQ(
      check("no-such-user-of-jarvok"),
      start + "JARVOK_USER \"no-such-user-of-jarvok\" names no user of the user database" + fix);
  ASSERT_EQ(::chmod(host_.path().c_str(), 0755), 0);
  EXPECT_EQ(check(), "");
}

TEST_F(HealthCheckTest, AStopListThisUserMayNotWriteIsNamedWithTheSystemsText) {
  // Writable by its group, not by its owner: this user may not write it.
  fs::permissions(host_.dir() / "JARVOK/STOPLIST.CFG",
                  fs::perms::owner_read | fs::perms::group_write);
  EXPECT_EQ(check(), "jarvok-check: warning: the stop list (" + path("JARVOK/STOPLIST.CFG") +
                         ") may not be written by this user: Permission denied; a run cannot "
                         "store the new high-water mark; fix: chmod u+w '" +
                         path("JARVOK/STOPLIST.CFG") + "', as its owner or root\n");
  EXPECT_EQ(status_, 1);
}

// A run keeps a stop list without any write bit as read-only even where the system would let
// it write (as root): the rewrite fails with 75. So the check says so for every user.
TEST_F(HealthCheckTest, AStopListWithoutWriteBitsIsReadOnlyEvenWhereTheSystemWouldAllowIt) {
  fileSystem_.ownerWriteBits = false;  // the permission test lets everything through, as for root
  const std::string stopList = path("JARVOK/STOPLIST.CFG");
  fs::permissions(stopList, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(check(), "jarvok-check: warning: the stop list (" + stopList +
                         ") may not be written by this user: read-only (no write bit set), which "
                         "a run keeps to even as root; a run cannot store the new high-water "
                         "mark; fix: chmod u+w '" +
                         stopList + "', as its owner or root\n");
  EXPECT_EQ(status_, 1);
  fs::permissions(stopList, fs::perms::owner_write | fs::perms::owner_read);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(status_, 0);
}

TEST_F(HealthCheckTest, AStopListFolderThisUserMayNotWriteIsNamed) {
  fs::permissions(host_.dir() / "JARVOK", fs::perms::owner_write, fs::perm_options::remove);
  const std::string warnings = check();
  fs::permissions(host_.dir() / "JARVOK", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(warnings, "jarvok-check: warning: the folder of the stop list (" + path("JARVOK") +
                          ") may not be written by this user: Permission denied; a run cannot "
                          "store the new high-water mark; fix: chmod u+wx '" +
                          path("JARVOK") + "', or run as the user that owns it\n");
  EXPECT_EQ(status_, 1);
}

TEST_F(HealthCheckTest, StopStringsThatCanNeverHitAreNamed) {
  const std::string tooLong(32767, 'X');
  host_.stopList("100", {"SPAM", "%", tooLong, "Spam", "% HAM %", "%ham%"});
  EXPECT_EQ(check(),
            "jarvok-check: warning: stop list entry 2 \"%\" is empty after percent padding: it "
            "never matches; fix: remove entry 2 or write what it should search for\n"
            "jarvok-check: warning: stop list entry 3 is 32767 bytes long, longer than the longest "
            "body (32766 bytes): it never matches; fix: shorten or remove entry 3\n"
            "jarvok-check: warning: stop list entry 4 \"Spam\" searches for what entry 1 searches "
            "for (letter case aside): it never hits; fix: remove entry 4\n"
            // " HAM " and "HAM" are different strings, but every message with the first has the
            // second.
            "jarvok-check: warning: stop list entry 6 \"%ham%\" is contained in the search text "
            "of stop list entry 5 \"% HAM %\" (letter case aside): it matches every message the "
            "earlier entry matches, so the earlier entry adds no message; fix: remove entry 5, "
            "or keep it only for its name in the report\n");
  EXPECT_EQ(status_, 1);
}

TEST_F(HealthCheckTest, ParameterLinesAreNamedByTheirNumber) {
  host_.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                    "MSG_DIR = MAIL\\", "KV_SIGN = N0OTHER"});
  EXPECT_EQ(check(), "jarvok-check: warning: KV_SIGN on line 5 of the parameter file PARMS.KV (" +
                         path("PARMS.KV") +
                         ") comes after the third of KV_SIGN, MSG_FILE and MSG_DIR and is never "
                         "read; fix: move line 5 above the third of them\n");
  EXPECT_EQ(status_, 1);
}

TEST_F(HealthCheckTest, ManyMissingBodiesAreCountedAndTheFirstFewNamed) {
  std::vector<testing::Message> list;
  // 101 keeps the body the host was made with; 104 gets one.
  for (int n = 101; n <= 108; ++n) list.push_back({.number = n, .withBody = n == 104});
  host_.messages(list);
  EXPECT_EQ(check(),
            "jarvok-check: warning: 6 of 8 new messages have no body file and will be passed "
            "over unscreened: 108, 107, 106, 105, 103, ... (the first looked for as "
            "MAIL\\KV108.MSG (" +
                path("MAIL/KV108.MSG") +
                ")); fix: make MSG_DIR in PARMS.KV name the folder of the body files, with its "
                "trailing \\\n");
  EXPECT_EQ(status_, 1);
}

// However many bodies are missing, the check keeps their count and the first few numbers only.
TEST(BodyFacts, KeepsTheCountAndTheFirstNumbersOfMissingBodies) {
  BodyFacts facts;
  for (int n = 65535; n >= 1; --n) facts.addNoBody(std::to_string(n));
  EXPECT_EQ(facts.noBody, 65535);
  EXPECT_EQ(facts.firstNoBody,
            (std::vector<std::string>{"65535", "65534", "65533", "65532", "65531"}));
}

// Names in warnings show printable bytes as they are, the blank among them, and every other byte
// as \xHH with both digits right (0x7F and 0x81 have odd low digits, 0xE0 an even one).
TEST_F(HealthCheckTest, NamesInWarningsShowTheBlankAsItIsAndOtherBytesInHex) {
  host_.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL",
                    "MSG_FILE = MAIL\\NO INDEX\x7F\x81\xE0.IDX", "MSG_DIR = MAIL\\"});
  EXPECT_EQ(check(),
            "jarvok-check: warning: the message index MAIL\\NO INDEX\\x7F\\x81\\xE0.IDX (" +
                path("MAIL/NO INDEX") +
                "\\x7F\\x81\\xE0.IDX) does not exist: a run screens nothing; fix: write "
                "MSG_FILE = <the index's DOS path> in PARMS.KV\n");
  EXPECT_EQ(status_, 1);
}

// Failure 70 told by its case: a stop list another process keeps busy, or one that changed at
// every read (the sysop's editor saving it over and over).
TEST_F(HealthCheckTest, AStopListInUseElsewhereIsToldByItsCase) {
  struct Case {
    const char* name;
    bool changesAtEveryRead;  // else its opens fail with EBUSY
    const char* says;
  };
  const Case cases[] = {
      {"busy", false, "failure 70 (in use by another process): Device or resource busy"},
      {"kept changing", true, "failure 70 (kept changing while it was read)"},
  };
  for (const Case& c : cases) {
    int reads = 0;
    fileSystem_.rule = [&](const testing::FileCall& call) {
      if (!call.path.ends_with("STOPLIST.CFG")) return 0;
      if (!c.changesAtEveryRead) return call.op == testing::FileOp::open ? EBUSY : 0;
      if (call.op == testing::FileOp::read) {
        host_.stopList(std::to_string(100 + ++reads), {"SPAM"});
      }
      return 0;
    };
    EXPECT_EQ(check(), "jarvok-check: cannot read the stop list JARVOK\\STOPLIST.CFG (" +
                           path("JARVOK/STOPLIST.CFG") + "): " + c.says +
                           "; fix: check again once the other process (a run, or an editor "
                           "saving the file) has let it go\n")
        << c.name;
    EXPECT_EQ(status_, 1) << c.name;
    fileSystem_.clearFaults();
  }
}

}  // namespace
}  // namespace jarvok
