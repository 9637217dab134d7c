// End-to-end runs of jarvok-check as the health check: on a host with each slip a sysop is likely
// to make, the check warns of it (with --json, one object per warning) and exits with 1; on the
// bundled example host it warns of nothing and exits with 0. The check never changes a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExampleHost = fs::path(JARVOK_SOURCE_DIR) / "examples/host";

// A non-empty JARVOK_E2E_PROGRAMS names a folder whose jarvok-check is run instead of the one
// fixed at build time; an empty value counts as not set.
std::string checkProgram() {
  const char* folder = std::getenv("JARVOK_E2E_PROGRAMS");
  if (folder == nullptr || *folder == '\0') return JARVOK_CHECK_BINARY;
  return (fs::path(folder) / "jarvok-check").string();
}

struct Warning {
  std::string code;
  std::string line;  // the whole JSON object
};

// The JSON Lines of a check: every line an object with a type; the warnings taken apart.
std::vector<Warning> warningsOf(const std::string& output) {
  static const std::string kCode = R"("code":")";
  std::vector<Warning> warnings;
  std::size_t start = 0;
  // Only text closed by a line feed counts as a line. A last piece without one never enters the
  // loop and leaves `start` short of the end, which the check after the loop reports.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = output.substr(start, end - start);
    const bool object = line.starts_with(R"({"type":")") && line.ends_with("}");
    EXPECT_TRUE(object) << line;
    // Lines of the three other known types are passed over; a line of an unknown type fails the
    // test but does not stop the parsing.
    if (!line.starts_with(R"({"type":"warning",)")) {
      EXPECT_TRUE(line.starts_with(R"({"type":"hold",)") ||
                  line.starts_with(R"({"type":"held-not-reported",)") ||
                  line.starts_with(R"({"type":"summary",)"))
          << line;
      continue;
    }
    const auto at = line.find(kCode);
    EXPECT_NE(at, std::string::npos) << line;
    if (at == std::string::npos) continue;
    const auto from = at + kCode.size();
    // The code runs from behind the key to the next quote, so "code":"cannot-read" yields
    // cannot-read.
    warnings.push_back({line.substr(from, line.find('"', from) - from), line});
  }
  EXPECT_EQ(start, output.size()) << "the output ends in a line end";
  return warnings;
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // A directory is recorded by its name in parentheses, so one that is added, removed or turned
    // into a file shows as well. Times are not recorded: a rewrite with the same bytes counts as
    // no change.
    files[name] = entry.is_regular_file() ? readFile(entry.path()) : "(" + name + ")";
  }
  return files;
}

// A host with nothing to warn of: mark 100, a stop string, two new messages with bodies.
void healthyHost(const HostFolder& host) {
  // The parts are written one by one, so a slip can afterwards replace or remove a single one and
  // leave the rest healthy.
  host.standardParameters();
  host.stopList("100", {"SPAM", "% HAM %"});
  host.messages({{.number = 101, .title = "spam"}, {.number = 102}});
}

// 30 new messages, every one with a list footer, one in six with "free money" in the text.
void listMail(const HostFolder& host) {
  std::vector<Message> mail;
  // The numbers start right above the mark of 100, so all 30 messages are new. Those divisible by
  // 6 are 102, 108, 114, 120 and 126, which makes 5 with "free money".
  for (int n = 101; n <= 130; ++n) {
    mail.push_back({.number = n,
                    .text = std::string(n % 6 == 0 ? "free money\r\n" : "hello\r\n") +
                            "-- to unsubscribe, write to the list\r\n"});
  }
  host.messages(mail);
}

// The same host with list mail and entries that each hold a fair share of it: no warning.
void healthyListHost(const HostFolder& host) {
  healthyHost(host);
  // Comes after healthyHost because it replaces that host's two messages. "free money" then holds
  // 5 of 30, about 17 %, which stays below the 20 % that draws a warning.
  listMail(host);
  host.stopList("100", {"free money", "SPAM"});
}

std::string entries(int count) {
  std::string lines;
  // The numbering starts at 1, so entries(101) gives two entries past the 99th, ENTRY100 and
  // ENTRY101.
  for (int n = 1; n <= count; ++n) lines += "ENTRY" + std::to_string(n) + "\r\n";
  return lines;
}

TEST(HealthCheck, EachSlipIsWarnedOfAndGivesExitStatusOne) {
  struct Case {
    const char* name;
    std::function<void(const HostFolder&)> slip;  // applied to a healthy host
    std::string code;                             // the warning it must give
    std::string mentions;                         // a text that warning must hold
  };
  const std::vector<Case> cases = {
      {"parameter file missing", [](const HostFolder& h) { fs::remove(h.dir() / "PARMS.KV"); },
       "cannot-read", "No such file or directory"},
      {"parameter file unreadable (a folder)",
       [](const HostFolder& h) {
         // A folder at the file's place cannot be read as a file even by root, whereas taking away
         // read permission would not stop root.
         fs::remove(h.dir() / "PARMS.KV");
         fs::create_directory(h.dir() / "PARMS.KV");
       },
       "cannot-read", "/PARMS.KV"},
      {"LF line ends",
       [](const HostFolder& h) {
         // Written as raw bytes to get bare line feeds; the keys, their values and their order are
         // otherwise sound, so the line ends are the only slip.
         h.dir().write("PARMS.KV",
                       ";JARVOK_DIR = JARVOK\\\nKV_SIGN = N0CALL\nMSG_FILE = MAIL\\MESSAGES.IDX\n"
                       "MSG_DIR = MAIL\\\n");
       },
       "lf-line-ends", "LF alone"},
      {"a key after the third counted key",
       [](const HostFolder& h) {
         // The same four settings as in the cases below, but with ;JARVOK_DIR moved from first to
         // last, behind the three others.
         h.parameters({"KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX", "MSG_DIR = MAIL\\",
                       ";JARVOK_DIR = JARVOK\\"});
       },
       "ignored-key", ";JARVOK_DIR on line 4"},
      {"message folder without a trailing separator",
       [](const HostFolder& h) {
         // Folder and file name are joined as they stand, so MAIL and KV1.MSG become MAILKV1.MSG,
         // the name the warning must show.
         h.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL",
                       "MSG_FILE = MAIL\\MESSAGES.IDX", "MSG_DIR = MAIL"});
       },
       "no-trailing-separator", "MAILKV1.MSG"},
      {"stop list folder without a trailing separator",
       [](const HostFolder& h) {
         h.parameters({";JARVOK_DIR = JARVOK", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                       "MSG_DIR = MAIL\\"});
       },
       "no-trailing-separator", "JARVOKSTOPLIST.CFG"},
      {"index missing", [](const HostFolder& h) { fs::remove(h.dir() / "MAIL/MESSAGES.IDX"); },
       "index-missing", "/MAIL/MESSAGES.IDX"},
      {"index unreadable (a folder)",
       [](const HostFolder& h) {
         fs::remove(h.dir() / "MAIL/MESSAGES.IDX");
         fs::create_directory(h.dir() / "MAIL/MESSAGES.IDX");
       },
       "cannot-read", "the message index"},
      {"stop list missing",
       [](const HostFolder& h) { fs::remove(h.dir() / "JARVOK/STOPLIST.CFG"); }, "cannot-read",
       "No such file or directory"},
      {"stop list unreadable (empty)",
       [](const HostFolder& h) { h.dir().write("JARVOK/STOPLIST.CFG", ""); }, "cannot-read",
       "failure 62"},
      {"a stop string empty after percent padding",
       [](const HostFolder& h) {
         // Entries are counted from 1 without the line of the mark, so "%%" is entry 2.
         h.stopList("100", {"SPAM", "%%"});
       },
       "entry-never-matches", "entry 2"},
      {"a stop string repeated",
       [](const HostFolder& h) {
         // The repeat differs from the first entry only in case, and the warning names the later
         // of the two.
         h.stopList("100", {"SPAM", "% HAM %", "spam"});
       },
       "entry-repeated", "entry 3"},
      {"entries past the 99th",
       [](const HostFolder& h) { h.dir().write("JARVOK/STOPLIST.CFG", "100\r\n" + entries(101)); },
       "entries-past-99", "ENTRY100"},
      {"a new message without a body",
       [](const HostFolder& h) { fs::remove(h.dir() / "MAIL/KV102.MSG"); }, "bodies-missing",
       "1 of 2 new messages"},
      {"an index renumbered below the mark",
       [](const HostFolder& h) { h.stopList("20000", {"SPAM"}); }, "index-renumbered",
       "102, is numbered below the high-water mark 20000"},
      {"a stop list with a second hard link",
       [](const HostFolder& h) {
         // The link is made inside the host folder, so it is also part of the file comparison
         // around the check.
         fs::create_hard_link(h.dir() / "JARVOK/STOPLIST.CFG", h.dir() / "JARVOK/COPY.CFG");
       },
       "stop-list-links", "2 hard links"},
      {"a stop list without write bits (read-only also for root)",
       [](const HostFolder& h) {
         // The warning has to come from the permission bits themselves, because a trial write by
         // root would succeed despite them.
         fs::permissions(h.dir() / "JARVOK/STOPLIST.CFG",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "stop-list-not-writable", "no write bit set"},
      {"an entry that holds nearly every message",
       [](const HostFolder& h) {
         h.stopList("100", {"SPAM", "% %"});
       },
       "entry-holds-nearly-all", "would hold (nearly) every message"},
      {"an entry that contains an earlier one",
       [](const HostFolder& h) {
         // Any message with "CHEAP SPAM" also has "SPAM", which stands first in the list.
         h.stopList("100", {"SPAM", "CHEAP SPAM"});
       },
       "entry-contains", "contains the search text of stop list entry 1"},
      {"an entry that holds more than 20 % of the messages",
       [](const HostFolder& h) {
         listMail(h);
         // All 30 messages contain "unsubscribe", but the 5 with "free money" go to the entry
         // before it. That leaves 25 of 30, the 83.3 % in the expected text.
         h.stopList("100", {"free money", "unsubscribe"});
       },
       "entry-holds-too-much", "holds 25 of 30 screened messages (83.3 %)"},
      {"an entry an earlier one always comes with",
       [](const HostFolder& h) {
         listMail(h);
         // The same two entries the other way round: "unsubscribe" now takes all 30 messages
         // first, so the 5 matches of "free money" never count as a hold.
         h.stopList("100", {"unsubscribe", "free money"});
       },
       "entry-shadowed", "matches 5 messages but never holds one"},
  };
  for (const Case& c : cases) {
    HostFolder host;
    healthyHost(host);
    c.slip(host);
    // Taken after the slip is applied, so that a difference can only come from the check itself.
    const auto before = filesBelow(host.path());
    const ProcessResult result = runProgram(checkProgram(), {"--json"}, host.path());
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    const std::vector<Warning> warnings = warningsOf(result.output);
    bool found = false;
    for (const Warning& w : warnings) {
      // One slip may draw warnings of other kinds too; these are ignored, while every warning with
      // the expected code must have the expected text and a fix.
      if (w.code != c.code) continue;
      found = true;
      EXPECT_NE(w.line.find(c.mentions), std::string::npos) << c.name << ": " << w.line;
      EXPECT_NE(w.line.find("; fix: "), std::string::npos) << c.name << ": " << w.line;
    }
    EXPECT_TRUE(found) << c.name << ": no " << c.code << " warning in\n" << result.output;
    EXPECT_EQ(filesBelow(host.path()), before) << c.name;
  }
}

TEST(HealthCheck, AHealthyHostAndTheExampleHostGiveNoWarning) {
  HostFolder healthy;
  healthyHost(healthy);
  HostFolder healthyList;
  healthyListHost(healthyList);
  TempDir example;
  // The check runs on a copy, which keeps the folder in the source tree out of its reach.
  fs::copy(kExampleHost, example.path(), fs::copy_options::recursive);
  for (const fs::path& dir : {healthy.path(), healthyList.path(), example.path()}) {
    const ProcessResult json = runProgram(checkProgram(), {"--json"}, dir);
    // The status must be 0 although the first host has a message titled "spam" that its stop list
    // catches: a message to be held is not a warning.
    EXPECT_EQ(json.exitStatus, 0) << json.output;
    EXPECT_TRUE(warningsOf(json.output).empty()) << json.output;
    // Without --json the lines are not objects that warningsOf could take apart, so only the
    // status is compared.
    const ProcessResult plain = runProgram(checkProgram(), {}, dir);
    EXPECT_EQ(plain.exitStatus, 0) << plain.output;
  }
}

}  // namespace
}  // namespace jarvok::testing
