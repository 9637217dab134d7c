// A run as root becomes the host folder's owner; in a folder of root's that another user may
// write there is no owner to become, and the run refuses unless JARVOK_USER names the user.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "neighbour/neighbour_host.hpp"
#include "support/log_listener.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program as root in host folders that differ in owner, group and mode, then looks at who
// owns the files it wrote, or checks that it stopped with nothing changed. Each test fills a
// NeighbourHost, hands it over, sets the folder's owner where the case needs it, and only then
// runs the program. The files on disk, the console output and the collected log lines are the
// evidence.
constexpr std::size_t kStartLineLength = 80;

// lstat looks at a link itself, not at its target. A missing file gives uid -1, which equals no
// owner the tests expect, so a report that was never written fails the comparison too.
uid_t ownerOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

// A host with one message to hold; its files are the neighbour's, the folder itself root's with
// the mode and group given.
struct SharedFolder {
  // The order matters: handOver() comes first, and the chown after it takes back the top folder
  // alone, so the files inside stay the neighbour's. The checks are EXPECT because gtest's ASSERT
  // macros cannot be used in a constructor.
  explicit SharedFolder(mode_t mode, bool neighboursGroup) {
    neighbour.host().standardParameters();
    neighbour.host().stopList("0", {"SPAM"});
    index = neighbour.host().messages({{.number = 1, .title = "spam"}});
    neighbour.handOver();
    const gid_t group = neighboursGroup ? neighbour.neighbour().gid() : 0;
    EXPECT_EQ(::chown(neighbour.path().c_str(), 0, group), 0);
    EXPECT_EQ(::chmod(neighbour.path().c_str(), mode), 0);
  }
  NeighbourHost neighbour;
  // The index bytes as they were before the run; comparing them afterwards shows whether a message
  // was held.
  std::string index;
};

// The run's log lines, from a listener every user may send to.
struct OpenLogListener {
  // A run that has given up root still has to reach the socket: that takes search permission on
  // its folder and write permission on the socket itself.
  OpenLogListener() {
    ::chmod(fs::path(listener.socketPath()).parent_path().c_str(), 0755);
    ::chmod(listener.socketPath().c_str(), 0666);
  }
  std::string variable() const { return "JARVOK_LOG_SOCKET=" + listener.socketPath(); }
  // The texts of the lines received, joined by LF.
  std::string texts() {
    // Datagrams that do not parse are left out. Each text ends in LF, so a search can tie a match
    // to the start or end of a line.
    std::string joined;
    for (const std::string& datagram : listener.collect()) {
      if (const auto parsed = parseLogDatagram(datagram)) joined += parsed->text + "\n";
    }
    return joined;
  }
  LogListener listener;
};

TEST(NeighbourRootFolder, ARunBecomesTheFolderOwner) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  NeighbourHost neighbour;
  neighbour.host().standardParameters();
  neighbour.host().stopList("0", {"SPAM"});
  neighbour.host().messages({{.number = 1, .title = "spam"}});
  neighbour.handOver();
  OpenLogListener log;

  const ProcessResult result = neighbour.run({log.variable()});

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  const uid_t uid = neighbour.neighbour().uid();
  EXPECT_EQ(ownerOf(neighbour.path() / "STOP.OUT"), uid) << "the report is not the owner's";
  EXPECT_EQ(ownerOf(neighbour.path() / "JARVOK/STOPLIST.CFG"), uid);
  // The mark has moved from 0 to 1, so the run did write the stop list whose owner was checked
  // above.
  EXPECT_EQ(neighbour.host().stopListFile(), crlf({" 1", "SPAM"}));
  EXPECT_NE(log.texts().find(" user=\"" + neighbour.neighbour().name() + "\"\n"),
            std::string::npos);
}

TEST(NeighbourRootFolder, AFolderOfRootsOthersMayWriteIsRefusedAndNothingOpened) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  struct Case {
    const char* name;
    mode_t mode;
    bool neighboursGroup;
    // A piece of the expected error text. The group case starts in mid-sentence, leaving out the
    // words that come before it.
    const char* why;
  };
  const Case cases[] = {
      {"every user may write", 0777, false, "every user may write it (mode 0777)"},
      {"sticky, as /tmp", 01777, false, "every user may write it (mode 1777)"},
      {"the neighbour's group may write", 0770, true, " may write it (mode 0770)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedFolder shared(c.mode, c.neighboursGroup);
    const std::string stopListBefore = shared.neighbour.host().stopListFile();
    OpenLogListener log;

    const ProcessResult result = shared.neighbour.run({log.variable()});

    EXPECT_EQ(result.exitStatus, 0);
    const std::string ending = "\r\nSRV>:Couldn't find PARMS.KV\r\nSRV>:Jarvok processing ended." +
                               std::string(40, ' ') + "\r\n";
    // The start line is checked by length alone. An exact total size proves that nothing, such as
    // a message number, was printed between it and the ending.
    EXPECT_TRUE(result.output.size() == kStartLineLength + ending.size() &&
                result.output.ends_with(ending))
        << visible(result.output);
    EXPECT_NE(result.errors.find(c.why), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("JARVOK_USER"), std::string::npos) << result.errors;
    EXPECT_EQ(shared.neighbour.host().index(), shared.index) << "a message was held";
    EXPECT_EQ(shared.neighbour.host().stopListFile(), stopListBefore);
    EXPECT_FALSE(shared.neighbour.host().hasReport());
    const std::string texts = log.texts();
    // The leading LF means that another log line came before the refusal.
    EXPECT_NE(texts.find("\nrefused folder="), std::string::npos) << texts;
    EXPECT_NE(texts.find("\nfailure 75 PHASE=configuration"), std::string::npos) << texts;
  }
}

TEST(NeighbourRootFolder, AFolderOfRootsOnlyRootMayWriteKeepsRoot) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  // The group is the neighbour's, as in the refused 0770 case, but 0755 gives it no write
  // permission, so the run goes on as root.
  SharedFolder shared(0755, true);
  const ProcessResult result = shared.neighbour.run();
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ownerOf(shared.neighbour.path() / "STOP.OUT"), 0u);
}

TEST(NeighbourRootFolder, JarvokUserNamesTheUserToRunAs) {
  JARVOK_NEEDS_ROOT_AND_NEIGHBOUR();
  enum class Named { byName, byUid, root, zero };
  for (const Named named : {Named::byName, Named::byUid, Named::root, Named::zero}) {
    SCOPED_TRACE(static_cast<int>(named));
    // Without the variable this mode is refused, so a finished run here is due to JARVOK_USER. A
    // new folder each time keeps one run's report from being taken for the next one's.
    SharedFolder shared(01777, false);
    const TestAccount& account = shared.neighbour.neighbour();
    const std::string value = named == Named::byName  ? account.name()
                              : named == Named::byUid ? std::to_string(account.uid())
                              : named == Named::root  ? "root"
                                                      : "0";
    const bool asRoot = named == Named::root || named == Named::zero;

    const ProcessResult result = shared.neighbour.run({"JARVOK_USER=" + value});

    EXPECT_EQ(result.errors, "");
    EXPECT_NE(result.output.find(" 1 Files processed"), std::string::npos)
        << visible(result.output);
    EXPECT_EQ(ownerOf(shared.neighbour.path() / "STOP.OUT"), asRoot ? 0u : account.uid());
  }
}

}  // namespace
}  // namespace jarvok::testing
