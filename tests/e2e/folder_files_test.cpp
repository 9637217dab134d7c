// The files of a folder that other accounts and the sysop share: links, owners and odd files at
// the places of the report, the stop list and its temporary, each a row of one table, run with
// the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_host.hpp"
#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kEntries = {"SPAM", "ZAPHOD"};
const std::string kOldList = crlf({" 1", "SPAM", "ZAPHOD"});
// The mark rises from 1 to 3, the highest number in the index, although message 3 itself is not
// held.
const std::string kNewList = crlf({" 3", "SPAM", "ZAPHOD"});
const std::string kOutside = "a file of another account\r\n";

// The whole masked output of a run that gives up on a file: no message number and no end line with
// a count appear, so a match also shows that no message was screened.
std::string failedOn(std::string_view name) {
  return startLine() + "\r\nSRV>:Couldn't find " + std::string(name) +
         "\r\nSRV>:Jarvok processing ended." + std::string(40, ' ') + "\r\n";
}

// A host with one new message that hits and one that does not, and a folder "elsewhere" beside
// it that stands for the files of another account.
struct SharedHost {
  HostFolder host;
  TempDir elsewhere;
  // The index as it was before the run; the checks compare with it either unchanged or with one
  // hold added.
  std::string index;

  SharedHost() {
    host.standardParameters();
    host.stopList(" 1", kEntries);
    // With the mark at 1, message 1 is already done and only 2 and 3 are new.
    index = host.messages({{.number = 1, .title = "Old"},
                           {.number = 2, .title = "Buy SPAM"},
                           {.number = 3, .title = "Meeting"}});
    elsewhere.write("outside.txt", kOutside);
  }
  fs::path at(std::string_view name) const { return host.path() / name; }
  fs::path stopList() const { return at("JARVOK/STOPLIST.CFG"); }
  fs::path outside() const { return elsewhere / "outside.txt"; }
};

struct Row {
  const char* name;
  // Called on a fresh host before the run; `check` then gets the same host and the masked result.
  std::function<void(SharedHost&)> arrange;
  std::function<void(const SharedHost&, const ProcessResult&)> check;
  // Set for a row whose setup needs root; the test skips it for any other account.
  bool needsRoot = false;
};

// Nothing changed: the stop list and the index as they were.
void expectUnchanged(const SharedHost& h) {
  EXPECT_EQ(visible(h.host.stopListFile()), visible(kOldList));
  EXPECT_EQ(h.host.index(), h.index);
}

// A complete run: message 2 held, the stop list rewritten, no temporary left anywhere.
void expectCompleted(const SharedHost& h, const ProcessResult& result) {
  EXPECT_EQ(result.output.find("Error #"), std::string::npos) << visible(result.output);
  EXPECT_NE(result.output.find(endLine(1)), std::string::npos) << visible(result.output);
  // Message 2 is the second in the index but is given as 3, one more than its place in the list.
  EXPECT_EQ(h.host.index(), withHolds(h.index, {3}));
  // The status of the link itself is asked for, since fs::exists on the path would follow a
  // dangling link and report nothing there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(h.at("JARVOK/STOPLIST.CFG.tmp"))));
}

const std::vector<Row>& rows() {
  static const std::vector<Row> kRows = {
      {"the report a symbolic link to a file outside the folder",
       [](SharedHost& h) { fs::create_symlink(h.outside(), h.at("STOP.OUT")); },
       [](const SharedHost& h, const ProcessResult& r) {
         EXPECT_EQ(r.output, failedOn("STOP.OUT"));
         // The link must be neither written through nor replaced: the file outside keeps its bytes
         // and the link is still in place.
         EXPECT_EQ(readFile(h.outside()), kOutside);
         EXPECT_TRUE(fs::is_symlink(h.at("STOP.OUT")));
         expectUnchanged(h);
       }},
      {"the report a dangling symbolic link",
       [](SharedHost& h) { fs::create_symlink(h.elsewhere / "made.txt", h.at("STOP.OUT")); },
       [](const SharedHost& h, const ProcessResult& r) {
         EXPECT_EQ(r.output, failedOn("STOP.OUT"));
         // Opening a dangling link to create a file would make its target, so the absence of
         // made.txt shows that the link was not followed.
         EXPECT_FALSE(fs::exists(h.elsewhere / "made.txt"));
         expectUnchanged(h);
       }},
      {"the report a directory", [](SharedHost& h) { fs::create_directory(h.at("STOP.OUT")); },
       [](const SharedHost& h, const ProcessResult& r) {
         EXPECT_EQ(r.output, failedOn("STOP.OUT"));
         EXPECT_TRUE(fs::is_directory(h.at("STOP.OUT")));
         expectUnchanged(h);
       }},
      {"the report a FIFO",
       [](SharedHost& h) { ASSERT_EQ(::mkfifo(h.at("STOP.OUT").c_str(), 0644), 0); },
       [](const SharedHost& h, const ProcessResult& r) {
         // A plain open of a FIFO for writing waits until somebody reads it, so a run that tried
         // that would hang instead of getting here.
         EXPECT_EQ(r.output, failedOn("STOP.OUT"));
         expectUnchanged(h);
       }},
      {"the stop list a symbolic link to the sysop's file elsewhere",
       [](SharedHost& h) {
         // fs::rename cannot move a file between file systems, so both temporary folders have to
         // be on the same one.
         fs::rename(h.stopList(), h.elsewhere / "sysop.cfg");
         fs::create_symlink(h.elsewhere / "sysop.cfg", h.stopList());
       },
       [](const SharedHost& h, const ProcessResult& r) {
         expectCompleted(h, r);
         ASSERT_TRUE(fs::is_symlink(h.stopList()));
         EXPECT_EQ(fs::read_symlink(h.stopList()), h.elsewhere / "sysop.cfg");
         // The new list must arrive in the file the link points to, with the link itself kept, and
         // the temporary beside that file must be gone as well.
         EXPECT_EQ(visible(readFile(h.elsewhere / "sysop.cfg")), visible(kNewList));
         EXPECT_FALSE(fs::exists(h.elsewhere / "sysop.cfg.tmp"));
       }},
      {"the stop list a relative symbolic link through another link",
       [](SharedHost& h) {
         fs::create_directory(h.at("SYSOP"));
         fs::rename(h.stopList(), h.at("SYSOP/list.cfg"));
         // A relative target counts from the folder of its own link: JARVOK/STOPLIST.CFG leads to
         // SYSOP/current.cfg, and that one to SYSOP/list.cfg.
         fs::create_symlink("list.cfg", h.at("SYSOP/current.cfg"));
         fs::create_symlink("../SYSOP/current.cfg", h.stopList());
       },
       [](const SharedHost& h, const ProcessResult& r) {
         expectCompleted(h, r);
         EXPECT_TRUE(fs::is_symlink(h.stopList()));
         EXPECT_TRUE(fs::is_symlink(h.at("SYSOP/current.cfg")));
         EXPECT_EQ(visible(readFile(h.at("SYSOP/list.cfg"))), visible(kNewList));
         EXPECT_FALSE(fs::exists(h.at("SYSOP/list.cfg.tmp")));
       }},
      {"the stop list owned by the sysop's account, the run as root",
       [](SharedHost& h) {
         // Plain numbers need no such account to exist, and the two differ so that a mix-up of
         // owner and group would show.
         ASSERT_EQ(::chown(h.stopList().c_str(), 4321, 4322), 0);
         ASSERT_EQ(::chmod(h.stopList().c_str(), 0640), 0);
       },
       [](const SharedHost& h, const ProcessResult& r) {
         expectCompleted(h, r);
         struct stat status {};
         ASSERT_EQ(::stat(h.stopList().c_str(), &status), 0);
         EXPECT_EQ(status.st_uid, 4321u);
         EXPECT_EQ(status.st_gid, 4322u);
         // The mask drops the file type bits that st_mode also holds, leaving the permissions with
         // the set-id and sticky bits.
         EXPECT_EQ(status.st_mode & 07777, 0640u);
         EXPECT_EQ(visible(h.host.stopListFile()), visible(kNewList));
       },
       true},
      {"the stop list with a second hard link",
       [](SharedHost& h) { fs::create_hard_link(h.stopList(), h.elsewhere / "second.cfg"); },
       [](const SharedHost& h, const ProcessResult& r) {
         expectCompleted(h, r);
         EXPECT_EQ(visible(h.host.stopListFile()), visible(kNewList));
         // The second name still has the old list, which shows that the run put a new file at the
         // list's name instead of writing into the old one. Writing in place would have changed
         // both names.
         EXPECT_EQ(readFile(h.elsewhere / "second.cfg"), kOldList);
       }},
      {"a leftover temporary that is a symbolic link to a file outside",
       [](SharedHost& h) { fs::create_symlink(h.outside(), h.at("JARVOK/STOPLIST.CFG.tmp")); },
       [](const SharedHost& h, const ProcessResult& r) {
         expectCompleted(h, r);
         // Writing through the leftover link would have overwritten this file; expectCompleted has
         // already checked that the link is gone.
         EXPECT_EQ(readFile(h.outside()), kOutside);
         EXPECT_EQ(visible(h.host.stopListFile()), visible(kNewList));
       }},
      {"a leftover temporary of a killed run",
       [](SharedHost& h) { h.host.dir().write("JARVOK/STOPLIST.CFG.tmp", " 9\r\nHALF"); },
       [](const SharedHost& h, const ProcessResult& r) {
         expectCompleted(h, r);
         // Neither the mark 9 nor the text HALF of the leftover may reach the new list.
         EXPECT_EQ(visible(h.host.stopListFile()), visible(kNewList));
       }},
  };
  return kRows;
}

TEST(FolderFiles, LinksOwnersAndOddFilesAtTheRunsPlaces) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // The row is passed over without a message, so a run under another account passes without
    // having tried it.
    if (row.needsRoot && ::geteuid() != 0) continue;  // only root may give a file away
    // Each row gets its own host, as the arrangements and the run change its files.
    SharedHost h;
    row.arrange(h);
    const ProcessResult result = runIn(h.host);
    // The status is 0 for the rows that give up on the report as well; only the output tells the
    // two outcomes apart.
    EXPECT_EQ(result.exitStatus, 0);
    row.check(h, result);
  }
}

}  // namespace
}  // namespace jarvok::testing
