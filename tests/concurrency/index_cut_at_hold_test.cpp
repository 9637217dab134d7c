// A host that compacts its index in place without a lock, cutting the file at the very moment of a
// hold: the run is stopped between the hold's last check and its store (a wrapping file system
// pauses it at the first change of the index under the hold's lock), and a host process cuts the
// index meanwhile. Whatever the hold and the length, the index keeps the length the host gave it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "concurrency/generated_host.hpp"
#include "concurrency/processes.hpp"
#include "platform/dos_path.hpp"
#include "platform/speaker.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/memory_platform.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {
namespace {

namespace fs = std::filesystem;

// The host: a process of its own that cuts the index to `length` bytes in place and ends.
void cutInAnotherProcess(const fs::path& index, off_t length) {
  const pid_t host = ::fork();
  if (host == 0) ::_exit(::truncate(index.c_str(), length) == 0 ? 0 : 1);
  ASSERT_GT(host, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// One run over a round of the generated host, in this process, through a file system that stops
// at the `holdNumber`-th hold between its checks and its first change of the index (the hold has
// taken its lock, checked the file and read the record again) and lets the host cut the index to
// a random length below the record's end. Gives the console, the length the host left and the
// index's length after the run.
struct CutRound {
  std::string console;
  std::int64_t cutTo = -1;  // -1: the run held fewer messages
  std::int64_t after = 0;
};

CutRound runWithCut(const HostRound& round, const GeneratedHost& host, int holdNumber,
                    std::mt19937& random) {
  ScopedCurrentDir cwd(round.path());
  FaultyFileSystem fileSystem;
  CutRound out;
  const fs::path index = round.indexPath();
  int holds = 0;
  bool locked = false;
  int bodyNumber = 0;  // the message whose body was opened last: the one a hold then holds
  fileSystem.rule = [&](const FileCall& call) {
    const std::string name = fs::path(call.path).filename().string();
    if ((call.op == FileOp::open || call.op == FileOp::openAt) && name.starts_with("KV")) {
      bodyNumber = std::atoi(name.c_str() + 2);
    }
    if (name != "MESSAGES.IDX") return 0;
    if (call.op == FileOp::lockRange && call.flags == F_WRLCK) locked = true;
    if (call.op == FileOp::close) locked = false;
    const bool changes =
        call.op == FileOp::pwrite || call.op == FileOp::write || call.op == FileOp::storeInPlace;
    if (locked && changes && ++holds == holdNumber) {
      // Cut anywhere from nothing to just before the held record's end (record n + 1 holds
      // message n), so that the record does not lie wholly inside the file the host leaves.
      const std::int64_t recordEnd = std::int64_t{bodyNumber + 1} * 272;
      std::uniform_int_distribution<std::int64_t> pick(0, recordEnd - 1);
      out.cutTo = pick(random);
      cutInAnotherProcess(index, static_cast<off_t>(out.cutTo));
      locked = false;
    }
    return 0;
  };
  platform::DriveTable drives;
  for (const std::string& variable : host.environment()) {
    drives.map('M', variable.substr(variable.find('=') + 1));
  }
  platform::FixedClock clock(LocalTime{2026, 12, 25, 7, 20, 30, 0});
  platform::SilentSpeaker speaker;
  platform::MemorySystemLog log;
  platform::MemoryStream stream;
  Console console(stream);
  EXPECT_EQ(runJarvok({fileSystem, drives, console, clock, speaker, log}), 0);
  out.console = stream.bytes();
  out.after = static_cast<std::int64_t>(fs::file_size(index));
  return out;
}

TEST(IndexCutAtAHold, TheIndexKeepsTheLengthTheHostGaveIt) {
  const GeneratedHost& host = GeneratedHost::shared();
  const int rounds = roundsFor(16, 6);
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> pickHold(1, static_cast<int>(host.hits().size()));
  int cut = 0;
  int faulted = 0;
  int grew = 0;
  for (int r = 0; r < rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const HostRound round(host);
    const CutRound result = runWithCut(round, host, r == 0 ? 1 : pickHold(random), random);
    ASSERT_GE(result.cutTo, 0) << "the run never came to that hold";
    ++cut;
    grew += result.after > result.cutTo ? 1 : 0;
    EXPECT_EQ(result.after, result.cutTo)
        << "the index grew past the host's end by " << result.after - result.cutTo << " bytes";
    // The file is shorter than the walk found it: the pass ends with 63 and the mark stays.
    const bool failed63 = failureShown(result.console, 63);
    EXPECT_TRUE(failed63) << visible(consoleTail(result.console));
    EXPECT_EQ(round.stopList(), host.stopList());
    faulted += failed63 ? 1 : 0;
  }
  std::printf("index cut at a hold: %d rounds, %d ended with Error # 63, %d grew\n", cut, faulted,
              grew);
}

}  // namespace
}  // namespace jarvok::testing
