// The sysop saves the stop list at any single file operation of a run: whatever the moment, the
// file afterwards holds exactly the sysop's entries, under the run's mark, or under the sysop's
// own first line when the sysop changed it after the run had read the file.
//
// A clean run over a small host is counted first; then, for every operation N of that run and
// every way an editor saves (in place, in place in two parts, by rename), a fresh host is run
// with the save made just before operation N reaches the file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/host_folder.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kEntries = {"SPAM", "W6XYZ", "FILLER"};
// What the sysop's save leaves: FILLER removed, SYSOP added.
const std::string kSavedEntries = crlf({"SPAM", "W6XYZ", "SYSOP"});
const std::string kRunMark = " 4";

struct SweepHost {
  HostFolder host;
  std::string index;
  SweepHost() {
    host.standardParameters();
    host.stopList(" 1", kEntries);
    index = host.messages({{.number = 1, .title = "Old"},
                           {.number = 2, .title = "Buy SPAM"},
                           {.number = 3, .to = "W6XYZ", .title = "Meeting"},
                           {.number = 4, .title = "Nothing"}});
  }
  fs::path stopList() const { return host.path() / "JARVOK/STOPLIST.CFG"; }
};

enum class Save { inPlace, inTwoParts, byRename };
const char* nameOf(Save how) {
  switch (how) {
    case Save::inPlace:
      return "in place";
    case Save::inTwoParts:
      return "in place in two parts";
    case Save::byRename:
      return "by rename";
  }
  return "?";
}

// The sysop's editor: reads the file, keeps its first line (or puts `header` there) and writes
// the saved entries, in one step or in two (the second when `finishSave` is called).
class Editor {
 public:
  Editor(fs::path file, Save how, std::optional<std::string> header)
      : file_(std::move(file)), how_(how), header_(std::move(header)) {}

  void startSave() {
    const std::string now = readFile(file_);
    const std::string first = header_ ? *header_ : now.substr(0, now.find("\r\n"));
    const std::string bytes = first + "\r\n" + kSavedEntries;
    if (how_ == Save::byRename) {
      writeFile(file_.parent_path() / "EDIT.TMP", bytes);
      fs::rename(file_.parent_path() / "EDIT.TMP", file_);
      return;
    }
    const std::size_t part = how_ == Save::inTwoParts ? bytes.size() / 2 : bytes.size();
    writeFile(file_, bytes.substr(0, part));  // truncates, as an editor saving in place does
    rest_ = bytes.substr(part);
  }
  void finishSave() {
    if (rest_.empty()) return;
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << rest_;
    rest_.clear();
  }

 private:
  fs::path file_;
  Save how_;
  std::optional<std::string> header_;
  std::string rest_;
};

struct Outcome {
  std::string console;
  std::vector<FileCall> calls;
};

// One run in the host; `atCall(n, call)` is called before the n-th file operation reaches the
// file system.
Outcome runIn(const SweepHost& h,
              const std::function<void(std::int64_t, const FileCall&)>& atCall) {
  ScopedCurrentDir cwd(h.host.path());
  FaultyFileSystem fileSystem;
  std::int64_t n = 0;
  if (atCall) {
    fileSystem.rule = [&](const FileCall& call) {
      atCall(++n, call);
      return 0;
    };
  }
  platform::DriveTable drives;
  platform::FixedClock clock(LocalTime{2026, 12, 24, 10, 0, 0, 0});
  platform::SilentSpeaker speaker;
  platform::MemoryStream stream;
  Console console(stream);
  platform::MemorySystemLog log;
  runJarvok({fileSystem, drives, console, clock, speaker, log});
  return {stream.bytes(), fileSystem.calls()};
}

// The 1-based number, among a run's calls, of the `nth` call of kind `op` on the stop list (the
// load's open and close are the first, the rewrite's read the second); 0 when there is none.
std::int64_t stopListCall(const std::vector<FileCall>& calls, FileOp op, int nth) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == op && calls[i].path.ends_with("STOPLIST.CFG") && --nth == 0) {
      return static_cast<std::int64_t>(i + 1);
    }
  }
  return 0;
}

TEST(SysopSaveSweep, ASaveAtAnyOperationIsKeptUnderTheRunsMark) {
  std::vector<FileCall> clean;
  {
    SweepHost h;
    clean = runIn(h, nullptr).calls;
    ASSERT_EQ(visible(h.host.stopListFile()), visible(crlf({kRunMark, "SPAM", "W6XYZ", "FILLER"})));
  }
  const auto total = static_cast<std::int64_t>(clean.size());
  // The load reads the file its open finds, and reads it again when it was written before the
  // close: a save by rename before the open, or a save in place before the close, is what the
  // load reads; one after it changes the file the run read.
  const std::int64_t opened = stopListCall(clean, FileOp::open, 1);
  const std::int64_t closed = stopListCall(clean, FileOp::close, 1);
  const std::int64_t rewrite = stopListCall(clean, FileOp::open, 2);
  ASSERT_GT(opened, 0);
  ASSERT_GT(rewrite, closed + 4);
  int runs = 0;
  for (const Save how : {Save::inPlace, Save::inTwoParts, Save::byRename}) {
    for (const bool newHeader : {false, true}) {
      // A save in two parts is an editor still writing as the run starts: it ends before the
      // run's rewrite begins (a save still being written at the moment of the rewrite is the
      // limit doc/reliability.md names).
      const std::int64_t last = how == Save::inTwoParts ? rewrite - 4 : total;
      for (std::int64_t at = 1; at <= last; ++at) {
        SCOPED_TRACE(std::string(nameOf(how)) + (newHeader ? ", first line changed" : "") +
                     ", before operation " + std::to_string(at) + " of " + std::to_string(total));
        SweepHost h;
        Editor editor(h.stopList(), how,
                      newHeader ? std::optional<std::string>("0") : std::nullopt);
        const Outcome out = runIn(h, [&](std::int64_t n, const FileCall&) {
          if (n == at) editor.startSave();
          if (n == at + 3) editor.finishSave();
        });
        editor.finishSave();  // the second part, when the run ended first
        ++runs;
        // The sysop's first line stands when the run had read the file before it changed.
        const bool afterLoad = how == Save::byRename ? at > opened : at >= closed;
        const std::string header = newHeader && afterLoad ? "0" : kRunMark;
        EXPECT_EQ(visible(h.host.stopListFile()), visible(header + "\r\n" + kSavedEntries));
        EXPECT_EQ(h.host.index(), withHolds(h.index, {3, 4}));
        EXPECT_EQ(out.console.find("Error #"), std::string::npos) << visible(out.console);
        EXPECT_FALSE(fs::exists(h.stopList().string() + ".tmp"));
      }
    }
  }
  std::cout << "sysop saves before each of " << total << " operations, 6 ways: " << runs
            << " runs\n";
}

}  // namespace
}  // namespace jarvok::testing
