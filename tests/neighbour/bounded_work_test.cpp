// A neighbour who makes the run's work grow without bound: half the bodies of a large index
// missing (each once cost a listing of the whole message folder), or an index grown sparse with
// holes of zero bytes above a mark past 32,768 (number 0 counted as newer, every hole walked).
// The work is counted through the file-system seam, never timed: the message folder is listed
// once, and a hole ends the walk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "msgbase/index_layout.hpp"
#include "platform/clock.hpp"
#include "platform/dos_path.hpp"
#include "platform/speaker.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/host_folder.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::FileOp;

// One run in `host`, in this process, through the counting file system.
struct CountedRun {
  explicit CountedRun(const testing::HostFolder& host) : inHost(host.path()) {
    Console console(stream);
    status = runJarvok({fileSystem, drives, console, clock, speaker, log});
  }
  // The calls of kind `op` on the file or folder whose path ends with `ending`.
  std::int64_t callsOn(FileOp op, std::string_view ending) const {
    std::int64_t n = 0;
    for (const testing::FileCall& call : fileSystem.calls()) {
      if (call.op == op && call.path.ends_with(ending)) ++n;
    }
    return n;
  }

  testing::ScopedCurrentDir inHost;
  testing::FaultyFileSystem fileSystem;
  platform::DriveTable drives;
  platform::MemoryStream stream;
  platform::FixedClock clock{{2024, 3, 5, 10, 20, 30, 0}};
  platform::SilentSpeaker speaker;
  platform::MemorySystemLog log;
  int status = -1;
};

TEST(BoundedWork, HalfTheBodiesMissingCostNoListingEach) {
  testing::HostFolder host;
  host.standardParameters();
  host.stopList(" 0", {"SPAM"});
  std::vector<testing::Message> messages;
  for (int number = 1; number <= 4000; ++number) {
    messages.push_back({.number = number,
                        .text = number % 1000 == 0 ? "SPAM\r\n" : "nothing\r\n",
                        .withBody = number % 2 == 0});
  }
  host.messages(messages);
  const CountedRun run(host);
  EXPECT_EQ(run.status, 0);
  // Once for the walk's opens; the lookup that names the last body looked for when the run ends
  // may list it once more. Never once a missing body (2,000 here).
  EXPECT_LE(
      run.callsOn(FileOp::listDirectory, "MAIL") + run.callsOn(FileOp::listDirectoryAt, "MAIL"), 2)
      << "the message folder";
  EXPECT_EQ(run.callsOn(FileOp::listDirectoryAt, "MAIL"), 1);
  EXPECT_LE(
      run.fileSystem.count(FileOp::listDirectory) + run.fileSystem.count(FileOp::listDirectoryAt),
      4)
      << "each folder at most once";
  EXPECT_EQ(host.stopListFile().substr(0, 6), " 4000\r") << "every message screened";
  EXPECT_NE(host.reportFile().find("SPAM"), std::string::npos);
}

// Records 2 and 3 are messages 40001 and 40002; above them the file was grown by 2 GB of zero
// bytes, which the system keeps as a hole.
TEST(BoundedWork, AHoleOfZeroBytesAboveAMarkPast32768EndsTheWalk) {
  testing::HostFolder host;
  host.standardParameters();
  host.stopList("40000", {"SPAM"});
  host.messages({{.number = 40001}, {.number = 40002}});
  const std::filesystem::path index = host.path() / host.layout().index;
  const std::int64_t length = (std::int64_t{2} << 30) / kIndexRecordLength * kIndexRecordLength;
  ASSERT_EQ(::truncate(index.c_str(), static_cast<off_t>(length)), 0);
  const CountedRun run(host);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.callsOn(FileOp::pread, "MESSAGES.IDX"), 1) << "the newest record, a hole";
  EXPECT_EQ(run.callsOn(FileOp::openAt, ".MSG"), 0) << "no body looked for";
  // As at a number not newer than the mark: the walk ends, and the record's number is the new
  // mark.
  EXPECT_EQ(host.stopListFile(), " 0\r\nSPAM\r\n");
}

}  // namespace
}  // namespace jarvok
