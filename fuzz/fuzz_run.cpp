// The whole run over a host folder built from the input (run_host.hpp), held to a reference of
// the pass written from the rules (run_reference.hpp).
//
// A run that no fault strikes must give exactly what the reference gives: exit status 0, the
// console's bytes, every file, folder and link of the host after it, no descriptor left open. A run
// that a fault strikes must keep the invariants of the fault sweep: exit status 0 or 255, one of
// the prescribed console endings, no file but the index, the stop list and the report changed,
// the index changed only by holds the reference makes, the stop list the old file or a whole
// rewrite, every hold reported unless the pass or a failure handling failed, a "Couldn't find"
// line naming the file the fault struck, nothing left open and, for a single strike, no file left
// behind. A run a fault struck (and a third of the others)
// is followed by a clean run, which must give exactly what the reference gives for the folder as
// the first run left it; after it, the index and the stop list must be as one faultless run would
// have left them.
//
// A host whose parameter file leads outside the folder (a path from the root, say) is not run: the
// reference does not follow such paths, and the run must not reach files outside the scratch
// folder.
//
// Deterministic and fast: a fixed clock, and the folder made afresh for each input in the
// in-memory file system of the tests (support/memory_file_system.hpp), behind the same seam as the
// system's. One input in fuzz::kOnDiskShare (64, chosen by the input's bytes, so a crash file
// replays the same way), or every input when JARVOK_FUZZ_ON_DISK is set, runs on the real file
// system instead, in the one scratch folder (in memory too: /dev/shm when there is one, unless
// TMPDIR says otherwise), so that the program meets the system's own answers as well.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "fuzz_support.hpp"
#include "platform/clock.hpp"
#include "platform/forwarding_file_system.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "run/run_driver.hpp"
#include "run_host.hpp"
#include "run_reference.hpp"
#include "runtime/console.hpp"
#include "support/faulty_file_system.hpp"
#include "support/memory_file_system.hpp"
#include "support/memory_platform.hpp"

using namespace jarvok;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory(/*inMemory=*/true);
  return 0;
}

namespace {

using fuzz::HostTree;
using fuzz::ReferenceRun;

// ---- The folder, on disk or in memory ----------------------------------------------------------

[[noreturn]] void broken(const std::string& what);

void clearFolder() {
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (!entry.is_symlink())
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
}

void writeTree(const HostTree& tree) {
  for (const auto& folder : tree.folders) fs::create_directories(folder);
  for (const auto& [path, bytes] : tree.files) fuzz::writeBytes(path, bytes);
  for (const auto& [path, target] : tree.links) fs::create_symlink(target, path);
  for (const auto& path : tree.readOnly) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
}

// The folders in order (each after the one that holds it), then the files and links.
void writeTree(const HostTree& tree, testing::MemoryFileSystem& memory) {
  for (const auto& folder : tree.folders) {
    if (memory.makeFolder(folder) < 0) broken("cannot make " + folder + " in memory");
  }
  for (const auto& [path, bytes] : tree.files) {
    const mode_t mode = tree.readOnly.count(path) != 0 ? 0444 : 0644;
    if (memory.writeFile(path, bytes, mode) < 0) broken("cannot write " + path + " in memory");
  }
  for (const auto& [path, target] : tree.links) {
    if (memory.makeLink(path, target) < 0) broken("cannot link " + path + " in memory");
  }
}

// A file's bytes, read in one call.
std::string fileBytes(const std::string& path) {
  std::string bytes(fs::file_size(path), '\0');
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) broken("cannot read " + path);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size()) broken("cannot read " + path);
  return bytes;
}

HostTree readTree() {
  HostTree tree;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string path = entry.path().lexically_relative(".").string();
    if (entry.is_symlink()) {
      tree.links[path] = fs::read_symlink(entry.path()).string();
      continue;
    }
    if (entry.is_directory()) {
      tree.folders.insert(path);
      continue;
    }
    tree.files[path] = fileBytes(path);
    if ((entry.status().permissions() & fs::perms::owner_write) == fs::perms::none) {
      tree.readOnly.insert(path);
    }
  }
  return tree;
}

HostTree readTree(const testing::MemoryFileSystem& memory) {
  using Kind = testing::MemoryFileSystem::Kind;
  HostTree tree;
  for (auto& entry : memory.entries()) {  // each entry's bytes taken over, not copied
    if (entry.kind == Kind::folder) {
      tree.folders.insert(std::move(entry.path));
    } else if (entry.kind == Kind::link) {
      tree.links.emplace(std::move(entry.path), std::move(entry.bytes));
    } else {
      if ((entry.mode & S_IWUSR) == 0) tree.readOnly.insert(entry.path);
      tree.files.emplace(std::move(entry.path), std::move(entry.bytes));
    }
  }
  return tree;
}

// Where the host of one input lives for its runs: in memory, or on disk when `memory` is empty.
struct HostPlace {
  std::unique_ptr<testing::MemoryFileSystem> memory;

  explicit HostPlace(bool onDisk) {
    if (!onDisk) memory = std::make_unique<testing::MemoryFileSystem>();
  }
  void write(const HostTree& tree) {
    if (memory) {
      writeTree(tree, *memory);
    } else {
      clearFolder();
      writeTree(tree);
    }
  }
  HostTree read() const { return memory ? readTree(*memory) : readTree(); }
};

// ---- One run -----------------------------------------------------------------------------------

struct Observed {
  int status = -1;
  std::string console;
  HostTree after;
  int liveDescriptors = 0;
  bool struck = false;
  std::vector<std::string> log;  // the lines the run wrote to the system log
};

Observed runOnce(HostPlace& place, const LocalTime& now,
                 const std::vector<testing::Fault>& faults) {
  std::optional<testing::FaultyFileSystem> faulty;
  if (place.memory) {
    faulty.emplace(*place.memory);
  } else {
    faulty.emplace();
  }
  testing::FaultyFileSystem& fileSystem = *faulty;
  fileSystem.ownerWriteBits = true;  // read-only files stay read-only when the fuzzer runs as root
  for (const auto& fault : faults) fileSystem.inject(fault);
  platform::DriveTable drives;
  platform::FixedClock clock(now);
  platform::SilentSpeaker speaker;
  platform::MemorySystemLog log;
  platform::MemoryStream stream;
  Console console(stream);
  Observed out;
  out.status = runJarvok({fileSystem, drives, console, clock, speaker, log});
  for (const auto& line : log.lines()) out.log.push_back(line.text);
  out.console = stream.bytes();
  out.liveDescriptors = fileSystem.liveDescriptors();
  out.struck = fileSystem.strikes() > 0;
  out.after = place.read();
  if (place.memory && place.memory->openDescriptors() != 0)
    broken("descriptors left open in memory");
  return out;
}

// ---- Reporting a broken property ---------------------------------------------------------------

std::string shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes.substr(0, 600)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return bytes.size() > 600 ? out + "..." : out;
}

// The host of the input being run and its first run, shown with a broken property.
const fuzz::FuzzedHost* currentHost = nullptr;
const Observed* currentFirstRun = nullptr;

void showHost(const fuzz::FuzzedHost& host) {
  for (const auto& folder : host.tree.folders)
    std::fprintf(stderr, "  folder %s\n", folder.c_str());
  for (const auto& [path, bytes] : host.tree.files) {
    std::fprintf(stderr, "  file %s%s (%zu bytes): %s\n", path.c_str(),
                 host.tree.readOnly.count(path) != 0 ? " read-only" : "", bytes.size(),
                 shown(bytes).c_str());
  }
  for (const auto& fault : host.faults) {
    std::fprintf(stderr, "  fault: %s, file '%s', nth %lld, times %lld, error %d\n",
                 fault.kinds.empty() ? "any call" : platform::fileCallName(*fault.kinds.begin()),
                 fault.file.c_str(), static_cast<long long>(fault.nth),
                 static_cast<long long>(fault.times), fault.error);
  }
}

void showFirstRun(const Observed& first) {
  std::fprintf(stderr, "  first run: exit %d, console: %s\n", first.status,
               shown(first.console).c_str());
  for (const auto& [path, bytes] : first.after.files) {
    const auto before = currentHost->tree.files.find(path);
    if (before != currentHost->tree.files.end() && before->second == bytes) continue;
    std::fprintf(stderr, "  after it, %s: %s\n", path.c_str(), shown(bytes).c_str());
  }
}

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "fuzz_run: %s\n", what.c_str());
  if (currentHost != nullptr) showHost(*currentHost);
  if (currentHost != nullptr && currentFirstRun != nullptr) showFirstRun(*currentFirstRun);
  std::abort();
}

void requireSameFile(const std::string& path, const std::string& want, const std::string& got,
                     const char* when) {
  if (want == got) return;
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  broken(std::string(when) + ": " + path + " differs at byte " + std::to_string(at) +
         "\n  want: " + shown(std::string_view(want).substr(at > 40 ? at - 40 : 0)) +
         "\n  got:  " + shown(std::string_view(got).substr(at > 40 ? at - 40 : 0)));
}

void requireSameTree(const HostTree& want, const HostTree& got, const char* when) {
  for (const auto& [path, bytes] : want.files) {
    const auto found = got.files.find(path);
    if (found == got.files.end()) broken(std::string(when) + ": " + path + " is missing");
    requireSameFile(path, bytes, found->second, when);
  }
  for (const auto& [path, bytes] : got.files) {
    if (want.files.count(path) == 0) broken(std::string(when) + ": " + path + " is left behind");
  }
  if (want.folders != got.folders) broken(std::string(when) + ": the folders differ");
  if (want.readOnly != got.readOnly) broken(std::string(when) + ": the file modes differ");
  if (want.links != got.links) {
    std::string all = std::string(when) + ": the links differ; want";
    for (const auto& [path, target] : want.links) all += " " + path + "->" + target;
    all += "; got";
    for (const auto& [path, target] : got.links) all += " " + path + "->" + target;
    broken(all);
  }
}

// The system log names every hold, in the order of the holds, and begins and ends the run.
void requireLoggedHolds(const ReferenceRun& want, const Observed& got, const char* when) {
  std::vector<std::string> held;
  for (const auto& line : got.log) {
    if (line.starts_with("held ")) held.push_back(line.substr(5, line.find(' ', 5) - 5));
  }
  if (held != want.heldDigits) broken(std::string(when) + ": the log does not name the holds");
  if (got.log.empty() || !got.log.front().starts_with("start ") ||
      !got.log.back().starts_with("end ")) {
    broken(std::string(when) + ": the log does not begin and end the run");
  }
}

// A run that no fault struck: exactly the reference.
void requireReference(const ReferenceRun& want, const Observed& got, const char* when) {
  if (got.status != 0) broken(std::string(when) + ": exit status " + std::to_string(got.status));
  requireSameFile("the console", want.console, got.console, when);
  requireSameTree(want.after, got.after, when);
  if (got.liveDescriptors != 0) broken(std::string(when) + ": descriptors left open");
  requireLoggedHolds(want, got, when);
}

// ---- The invariants of a run a fault struck ----------------------------------------------------

// The index with record n held: hold marker 0xC6, then (unless the hold was cut short between
// its two writes) status + 1.
std::string heldForm(std::string index, long n, bool whole) {
  const std::size_t at = static_cast<std::size_t>(n - 1) * 272;
  index[at + 142] = static_cast<char>(0xC6);
  if (whole) index[at + 3] = static_cast<char>(static_cast<unsigned char>(index[at + 3]) + 1);
  return index;
}

// The index as before, but for holds the reference makes; gives the records held.
std::vector<long> heldRecordsIn(const std::string& before, const std::string& after,
                                const ReferenceRun& ref) {
  if (before.size() != after.size()) broken("faulted run: the index changed its length");
  std::vector<long> held;
  for (std::size_t at = 0; at < before.size(); at += 272) {
    const std::size_t length = std::min<std::size_t>(272, before.size() - at);
    if (before.compare(at, length, after, at, length) == 0) continue;
    const long n = static_cast<long>(at / 272) + 1;
    const bool byReference =
        std::find(ref.heldRecords.begin(), ref.heldRecords.end(), n) != ref.heldRecords.end();
    if (!byReference || (heldForm(before, n, true).compare(at, 272, after, at, 272) != 0 &&
                         heldForm(before, n, false).compare(at, 272, after, at, 272) != 0)) {
      broken("faulted run: record " + std::to_string(n) + " changed, but not by a hold");
    }
    held.push_back(n);
  }
  return held;
}

std::string fileOr(const HostTree& tree, const std::string& path) {
  const auto found = tree.files.find(path);
  return found == tree.files.end() ? std::string() : found->second;
}

// The name a "Couldn't find" line shows, if the console has one.
std::optional<std::string> couldNotFindName(const std::string& console) {
  constexpr std::string_view kLine = "SRV>:Couldn't find ";
  const std::size_t at = console.find(kLine);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(console).substr(at + kLine.size());
  if (rest.starts_with("\r\n")) rest.remove_prefix(2);  // a long name starts a line of its own
  return std::string(rest.substr(0, rest.find("\r\n")));
}

// A "Couldn't find" line names the file whose open or read failed: the parameter file, the stop
// list or the report; with a fault on one file's calls alone, that file.
void requireFailedFileNamed(const ReferenceRun& ref, const Observed& got,
                            const std::vector<testing::Fault>& faults) {
  const auto name = couldNotFindName(got.console);
  if (!name) return;
  const std::map<std::string, std::string> named = {
      {"PARMS.KV", "PARMS.KV"},
      {"STOPLIST.CFG", fuzz::shownOnConsole(ref.stopListPath)},
      {"STOP.OUT", "STOP.OUT"}};
  bool known = false;
  for (const auto& [file, shownName] : named) known = known || *name == shownName;
  if (!known) broken("faulted run: the Couldn't find line names " + shown(*name));
  if (faults.size() != 1 || faults.front().file.empty()) return;
  const auto expected = named.find(faults.front().file);
  if (expected == named.end() || *name != expected->second) {
    broken("faulted run: a fault on " + faults.front().file +
           " alone, but the Couldn't find line names " + shown(*name));
  }
}

void requireFaultInvariants(const HostTree& before, const ReferenceRun& ref, const Observed& got,
                            bool singleStrike) {
  if (got.status != 0 && got.status != kExitAborted) {
    broken("faulted run: exit status " + std::to_string(got.status));
  }
  const bool configFailure = got.console.find("SRV>:Couldn't find ") != std::string::npos;
  const bool passFailure = got.console.find("Error #") != std::string::npos;
  const bool ended = got.console.find(" Files processed ") != std::string::npos;
  if (!configFailure && !passFailure && !ended && got.status == 0) {
    broken("faulted run: no prescribed ending on the console: " + shown(got.console));
  }
  if (got.liveDescriptors != 0) broken("faulted run: descriptors left open");
  if (got.after.folders != before.folders) broken("faulted run: the folders changed");
  if (got.after.links != before.links) broken("faulted run: the links changed");
  for (const auto& [path, bytes] : before.files) {
    if (path == ref.indexFile || path == ref.stopListFile || path == "STOP.OUT") continue;
    const auto found = got.after.files.find(path);
    if (found == got.after.files.end()) broken("faulted run: " + path + " is gone");
    requireSameFile(path, bytes, found->second, "faulted run");
  }
  for (const auto& [path, bytes] : got.after.files) {
    if (before.files.count(path) != 0 || path == "STOP.OUT") continue;
    if (singleStrike) broken("faulted run: " + path + " is left behind");
  }
  if (!ref.stopListFile.empty()) {
    const std::string now = fileOr(got.after, ref.stopListFile);
    if (now != before.files.at(ref.stopListFile) && now != ref.oldMarkList &&
        now != fileOr(ref.after, ref.stopListFile)) {
      broken("faulted run: the stop list is neither the old file nor a whole rewrite: " +
             shown(now));
    }
  }
  if (ref.indexFile.empty()) return;
  const std::string report = fileOr(got.after, "STOP.OUT");
  const auto held =
      heldRecordsIn(before.files.at(ref.indexFile), fileOr(got.after, ref.indexFile), ref);
  for (const long n : held) {
    const std::string& index = before.files.at(ref.indexFile);
    const std::size_t at = static_cast<std::size_t>(n - 1) * 272;
    const int number =
        static_cast<unsigned char>(index[at]) + 256 * static_cast<unsigned char>(index[at + 1]);
    const bool reported =
        report.find(" as Msg.# " + std::to_string(number) + " ") != std::string::npos;
    if (!reported && !passFailure && got.status == 0) {
      broken("faulted run: record " + std::to_string(n) + " held but not reported");
    }
  }
}

// After the clean run that follows: the index and the stop list as one faultless run leaves them.
void requireFaultlessEnd(const ReferenceRun& ref, const HostTree& after) {
  if (!ref.indexFile.empty()) {
    requireSameFile(ref.indexFile, fileOr(ref.after, ref.indexFile), fileOr(after, ref.indexFile),
                    "after the clean run");
  }
  if (!ref.stopListFile.empty()) {
    requireSameFile(ref.stopListFile, fileOr(ref.after, ref.stopListFile),
                    fileOr(after, ref.stopListFile), "after the clean run");
  }
}

// How the runs ended, shown at exit when JARVOK_FUZZ_STATS is set: a check that the inputs reach
// every ending. (JARVOK_FUZZ_SHOW shows each host and its first run.)
struct Tally {
  std::map<std::string, long> counts;
  ~Tally() {
    if (std::getenv("JARVOK_FUZZ_STATS") == nullptr) return;
    for (const auto& [what, count] : counts) std::fprintf(stderr, "%8ld %s\n", count, what.c_str());
  }
};

Tally& counts() {
  static Tally tally;
  return tally;
}

void tally(const ReferenceRun& ref, const Observed& first) {
  Tally& all = counts();
  static const char* const kEndings[] = {"configuration failure", "screening failure",
                                         "finish failure", "clean end"};
  if (first.struck) {
    all.counts[first.status == 0 ? "struck by a fault" : "struck, exit 255"]++;
  } else {
    all.counts[kEndings[static_cast<int>(ref.ending)]]++;
  }
  if (!ref.heldRecords.empty()) all.counts["some held"]++;
  if (ref.heldRecords.size() >= 5) all.counts["5 or more held"]++;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::FuzzedHost host = fuzz::fuzzedHost(fuzz::asBytes(data, size));
  currentHost = &host;
  HostPlace place(fuzz::runsOnDisk(fuzz::asBytes(data, size)));
  place.write(host.tree);
  const HostTree& before = host.tree;
  const ReferenceRun ref = fuzz::referenceRun(before, host.clock);
  if (ref.outOfScope) {  // never let a run reach files outside the scratch folder
    counts().counts["not run: a path outside the folder"]++;
    return 0;
  }

  currentFirstRun = nullptr;
  const Observed first = runOnce(place, host.clock, host.faults);
  currentFirstRun = &first;
  if (std::getenv("JARVOK_FUZZ_SHOW") != nullptr) {
    showHost(host);
    showFirstRun(first);
  }
  tally(ref, first);
  if (!first.struck) {
    requireReference(ref, first, "run");
  } else {
    requireFaultInvariants(before, ref, first,
                           host.faults.size() == 1 && host.faults.front().times == 1);
    requireFailedFileNamed(ref, first, host.faults);
  }
  if (!host.secondRun && !first.struck) return 0;
  const ReferenceRun again = fuzz::referenceRun(first.after, host.clock);
  const Observed second = runOnce(place, host.clock, {});
  requireReference(again, second, "the clean run after it");
  if (first.struck) requireFaultlessEnd(ref, second.after);
  return 0;
}
