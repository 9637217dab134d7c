/*
 * Builds a repeatable message host, forks processes that change its index while the program runs,
 * and predicts what the index must hold afterwards. Messages are a pure function of their
 * position, and the model is a list of the positions now in the index. A round begins with
 * reset(); startHostProcess() then changes the model in the test process and forks a child that
 * does the same work on the real file. The model is therefore already at its final state while the
 * child is still waiting, and comparisons with the file make sense only after waitHostProcess().
 */
#include "host_sharing/shared_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "msgbase/index_record.hpp"

namespace jarvok::testing {

namespace {

namespace fs = std::filesystem;
using namespace index_layout;

constexpr int kFirstNumber = 50001;  // the numbers pass 65535 and start again at 1
constexpr int kHighestNumber = 65535;
constexpr std::string_view kSysop = "N0CALL";
constexpr std::size_t kRecord = kIndexRecordLength;
constexpr std::size_t kRecordsPerChunk = 64;  // an in-place rewrite writes this many at a time
constexpr const char* kIndexName = "MAIL/MESSAGES.IDX";

// Position 0 gives 50001, position 15534 gives 65535 and position 15535 gives 1. Adding 1 after
// the remainder keeps 0 from ever being a number.
int numberAt(int position) {
  return (kFirstNumber - 1 + position) % kHighestNumber + 1;
}

// Message `position` of the generated host: a few percent hit on the title, the text or the To
// address; some are from the sysop or have a status that is never screened (and are not held
// whatever they hold).
GeneratedMessage generate(int position) {
  // The different moduli make the properties overlap now and then, which tests their precedence.
  // Position 319 has a title hit (29 * 11) but is also from the sysop (157 * 2 + 5), so it must
  // not be held.
  GeneratedMessage g;
  Message& m = g.message;
  m.number = numberAt(position);
  const std::string digits = std::to_string(m.number);
  const bool fromSysop = position % 157 == 5;
  m.from = fromSysop ? std::string(kSysop) : "W" + std::to_string(position % 99999);
  // Status 40 is above the limit of 33 used below and in expectedMark(), so it is never screened;
  // status 2 is, and gives held records a starting status other than 0.
  m.status = position % 211 == 7 ? 40 : position % 13 == 3 ? 2 : 0;
  const bool toHit = position % 97 == 11;
  const bool titleHit = position % 29 == 0;
  const bool textHit = position % 41 == 17;
  m.to = toHit ? "SALE" : "ALL";
  m.title = (titleHit ? "Spam offer " : "News ") + digits;
  m.text = textHit ? "A bad deal for you, number " + digits + ".\r\n73\r\n"
                   : "Nothing new from number " + digits + ".\r\n73\r\n";
  g.hits = (toHit || titleHit || textHit) && !fromSysop && m.status <= 33;
  return g;
}

std::string numberLine(double mark) {
  return " " + std::to_string(static_cast<long>(mark));
}

// ---- The host process: plain system calls, ending with _exit ------------------------------

[[noreturn]] void hostFails(int code) {
  ::_exit(code);
}

// Waits until the lock is granted, and starts again when a signal interrupts the wait. A POSIX
// lock goes as soon as the process closes any descriptor of the file, so the callers open the
// index once and close it last.
void lockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  while (::fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) hostFails(10);
  }
}

std::string readWhole(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) hostFails(11);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

void writeWhole(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    // A result of 0 counts as a failure too, since the loop would otherwise make no progress.
    if (n <= 0) hostFails(12);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
}

// The records as they are now, without the oldest `count` after the dummy record.
std::string withoutOldest(const std::string& bytes, int count) {
  // Record 0 is the dummy and stays. With a count of 10, records 1 to 10 go and the copy resumes
  // at record 11.
  const std::size_t drop = kRecord * static_cast<std::size_t>(count);
  if (bytes.size() < kRecord + drop) hostFails(13);
  return bytes.substr(0, kRecord) + bytes.substr(kRecord + drop);
}

void compactByRename(const fs::path& index, int count) {
  const int old = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
  if (old < 0) hostFails(14);
  lockWhole(old, F_RDLCK);  // kept until the old file has been renamed away
  const std::string kept = withoutOldest(readWhole(old), count);
  // The new file is in the index's own folder, so the rename replaces the index in one step. A
  // process that already has the old file open goes on seeing the old records.
  const fs::path fresh = index.parent_path() / "MESSAGES.NEW";
  const int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) hostFails(15);
  writeWhole(out, kept, 0);
  if (::close(out) != 0) hostFails(16);
  if (::rename(fresh.c_str(), index.c_str()) != 0) hostFails(17);
  ::close(old);
}

void compactInPlace(const fs::path& index, int count) {
  const int fd = ::open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) hostFails(18);
  lockWhole(fd, F_WRLCK);
  // The records must be in memory before the truncation below, which empties the only copy on
  // disk.
  const std::string kept = withoutOldest(readWhole(fd), count);
  if (::ftruncate(fd, 0) != 0) hostFails(19);
  const std::size_t chunk = kRecord * kRecordsPerChunk;
  for (std::size_t at = 0; at < kept.size(); at += chunk) {
    writeWhole(fd, std::string_view(kept).substr(at, chunk), static_cast<off_t>(at));
  }
  ::close(fd);
}

void appendRecords(const fs::path& index, const std::vector<std::string>& records) {
  const int fd = ::open(index.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) hostFails(20);
  for (const auto& r : records) {
    // With O_APPEND each write lands at the end the file has at that moment. A short write ends
    // the process, because a second write for the rest could land behind another writer's bytes.
    // No lock is taken here.
    if (::write(fd, r.data(), r.size()) != static_cast<ssize_t>(r.size())) hostFails(21);
  }
  ::close(fd);
}

void waitFor(const fs::path& report, const HostTrigger& trigger) {
  waitForSize(report, trigger.reportBytes, trigger.fallbackMicros);
}

}  // namespace

SharedHost::SharedHost(int indexed, int reserve) : indexed_(indexed) {
  all_.reserve(static_cast<std::size_t>(indexed + reserve));
  std::vector<Message> list;
  for (int position = 0; position < indexed + reserve; ++position) {
    all_.push_back(generate(position));
    list.push_back(all_.back().message);
  }
  host_.standardParameters(kSysop);
  host_.messages(list);  // every body, the reserve's included
  reset();
}

// This is 50000. By the wrap rule, numbers after the wrap are newer only up to 17231 (50000 -
// 17231 = 32,769), which is position 32765; a host with more messages would break the promise that
// every message is new.
double SharedHost::startMark() const {
  return kFirstNumber - 1;
}

// Call this only when the round's processes have ended, since a running one would change the fresh
// index. The reserve is used again from its start in every round.
void SharedHost::reset() {
  inIndex_.clear();
  for (int position = 0; position < indexed_; ++position) inIndex_.push_back(position);
  nextReserve_ = indexed_;
  host_.rawIndex(modelIndex());
  host_.stopList(numberLine(startMark()), {"SPAM", "BAD DEAL", "SALE"});
  std::error_code ignored;
  fs::remove(dir() / "STOP.OUT", ignored);
  // Left behind when a host process ended between creating the new file and renaming it.
  fs::remove(dir() / "MAIL/MESSAGES.NEW", ignored);
}

std::string SharedHost::stopListEntries() const {
  return crlf({"SPAM", "BAD DEAL", "SALE"});
}

pid_t SharedHost::startHostProcess(const HostTrigger& trigger, const std::vector<HostStep>& steps) {
  // Everything the process writes is made here, so that the process only makes system calls.
  std::vector<std::vector<std::string>> appended(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const HostStep& step = steps[i];
    if (step.action == HostAction::append) {
      for (int k = 0; k < step.count; ++k) {
        const auto position = static_cast<std::size_t>(nextReserve_++);
        if (position >= all_.size()) {
          ADD_FAILURE() << "the reserve of messages to append is used up";
          break;
        }
        appended[i].push_back(indexRecordOf(all_[position].message));
        inIndex_.push_back(static_cast<int>(position));
      }
    } else {
      // The model has no entry for the dummy record, so the oldest message is at the front. The
      // count must not exceed the messages in the model.
      inIndex_.erase(inIndex_.begin(), inIndex_.begin() + step.count);
    }
  }
  const fs::path index = dir() / kIndexName;
  const fs::path report = dir() / "STOP.OUT";
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  waitFor(report, trigger);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    switch (steps[i].action) {
      case HostAction::compactByRename:
        compactByRename(index, steps[i].count);
        break;
      case HostAction::compactInPlace:
        compactInPlace(index, steps[i].count);
        break;
      case HostAction::append:
        appendRecords(index, appended[i]);
        break;
    }
  }
  ::_exit(0);
}

std::string SharedHost::modelIndex() const {
  std::string bytes(kRecord, '\0');
  bytes.reserve(kRecord * (inIndex_.size() + 1));
  for (const int position : inIndex_) {
    bytes += indexRecordOf(all_[static_cast<std::size_t>(position)].message);
  }
  return bytes;
}

std::set<int> SharedHost::modelHits() const {
  std::set<int> hits;
  for (const int position : inIndex_) {
    const auto& g = all_[static_cast<std::size_t>(position)];
    if (g.hits) hits.insert(g.message.number);
  }
  return hits;
}

int SharedHost::expectedMark() const {
  // Goes from the newest message back past those never screened: if position 7 (status 40) is the
  // newest, the mark is 50007 from position 6. With none left, the starting mark stays.
  for (auto it = inIndex_.rbegin(); it != inIndex_.rend(); ++it) {
    const Message& m = all_[static_cast<std::size_t>(*it)].message;
    if (m.status <= 33) return m.number;
  }
  return static_cast<int>(startMark());
}

std::string SharedHost::report() const {
  return dir().exists("STOP.OUT") ? dir().read("STOP.OUT") : std::string();
}

bool waitHostProcess(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "lost the host process";
    return false;
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The printed status is the raw wait status; its exit code, 10 to 21, tells which step in the
  // host process failed.
  if (!ok) ADD_FAILURE() << "the host process failed, status " << status;
  return ok;
}

pid_t startJarvok(const fs::path& directory) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Standard error is left open. The alarm set below survives execve, so a hanging run is ended by
  // SIGALRM.
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
  }
  if (::chdir(directory.c_str()) != 0) ::_exit(127);
  ::alarm(kRunTimeoutSeconds);
  char* argv[] = {const_cast<char*>(JARVOK_BINARY), nullptr};
  char* envp[] = {nullptr};
  ::execve(JARVOK_BINARY, argv, envp);
  ::_exit(127);
}

bool killAndWait(pid_t pid) {
  ::kill(pid, SIGKILL);
  // Until this wait collects it, an ended child keeps its process id, so the kill cannot hit a
  // stranger. The status then tells which came first.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void waitForSize(const fs::path& path, std::int64_t bytes, std::int64_t micros) {
  const std::int64_t until = nowMicros() + micros;
  const struct timespec pause { 0, 20'000 };  // 20 microseconds between looks
  for (;;) {
    struct stat status {};
    // The size is checked before the time, so even a wait of 0 looks once. A missing file never
    // satisfies it, not even for 0 bytes.
    if (::stat(path.c_str(), &status) == 0 && status.st_size >= bytes) return;
    if (nowMicros() >= until) return;
    ::nanosleep(&pause, nullptr);
  }
}

int roundsFor(int normal, int sanitized) {
  if (const char* set = std::getenv("JARVOK_SHARING_ROUNDS"); set != nullptr && *set != '\0') {
    // Text that is not a number, or 0, gives one round; an empty value counts as unset.
    return std::max(1, std::atoi(set));
  }
#if defined(__SANITIZE_ADDRESS__)
  (void)normal;
  return sanitized;
#else
  (void)sanitized;
  return normal;
#endif
}

}  // namespace jarvok::testing
