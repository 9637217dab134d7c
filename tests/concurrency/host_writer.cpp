/*
 * Keeps a model of the index as a list of places and forks a child that makes the same changes to
 * the real file. HostWriter::start applies the steps to inIndex_ and builds the bytes to append
 * before it forks, so the model is already at its final state while the child still waits for its
 * trigger. The model functions read that list, so compare them with the file only after
 * waitHostProcess has returned. The child reports failure through its exit status alone, with a
 * different code for each failing call.
 */
#include "concurrency/host_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "concurrency/processes.hpp"
#include "msgbase/index_record.hpp"

namespace jarvok::testing {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = kIndexRecordLength;
constexpr std::size_t kRecordsPerChunk = 64;  // an in-place rewrite writes this many at a time

// ---- The host process: plain system calls, ending with _exit ------------------------------

[[noreturn]] void hostFails(int code) {
  ::_exit(code);
}

// Blocks until the lock is granted; a wait broken by a signal is started again. A POSIX lock
// belongs to the process and goes when the process closes any descriptor of that file, so the
// callers close theirs last.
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
    // A write may take fewer bytes than asked, so the rest goes out from the new offset.
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n <= 0) hostFails(12);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
}

// The records as they are now, without the oldest `count` after the dummy record.
std::string withoutOldest(const std::string& bytes, int count) {
  // With 272-byte records and a count of 2, drop is 544: bytes 0 to 271 stay and the copy goes on
  // from byte 816.
  const std::size_t drop = kRecord * static_cast<std::size_t>(count);
  if (bytes.size() < kRecord + drop) hostFails(13);
  return bytes.substr(0, kRecord) + bytes.substr(kRecord + drop);
}

void compactByRename(const fs::path& index, int count) {
  const int old = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
  if (old < 0) hostFails(14);
  lockWhole(old, F_RDLCK);  // kept until the old file has been renamed away
  const std::string kept = withoutOldest(readWhole(old), count);
  const fs::path fresh = index.parent_path() / "MESSAGES.NEW";
  const int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) hostFails(15);
  writeWhole(out, kept, 0);
  if (::close(out) != 0) hostFails(16);
  // The rename swaps the whole file at once: an open by name finds either the old index or the
  // complete new one, while a process that already has the old file open keeps that one.
  if (::rename(fresh.c_str(), index.c_str()) != 0) hostFails(17);
  ::close(old);
}

void compactInPlace(const fs::path& index, int count) {
  const int fd = ::open(index.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) hostFails(18);
  lockWhole(fd, F_WRLCK);
  const std::string kept = withoutOldest(readWhole(fd), count);
  // From here to the last chunk the file is shorter than its final length, which a reader that
  // takes no lock can see.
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
    // O_APPEND puts each record at the end of the file as it is at that write. A short write ends
    // the process, as it would leave part of a record.
    if (::write(fd, r.data(), r.size()) != static_cast<ssize_t>(r.size())) hostFails(21);
  }
  ::close(fd);
}

}  // namespace

HostWriter::HostWriter(const GeneratedHost& host)
    : host_(host), nextReserve_(host.options().messages + 1) {
  for (int place = 1; place <= host.options().messages; ++place) inIndex_.push_back(place);
}

pid_t HostWriter::start(const HostRound& round, const HostTrigger& trigger,
                        const std::vector<HostStep>& steps) {
  // Everything the process writes is made here, so that the process only makes system calls.
  const int lastPlace = host_.options().messages + host_.options().reserve;
  std::vector<std::vector<std::string>> appended(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const HostStep& step = steps[i];
    if (step.action == HostAction::append) {
      for (int k = 0; k < step.count; ++k) {
        if (nextReserve_ > lastPlace) {
          ADD_FAILURE() << "the reserve of messages to append is used up";
          break;
        }
        appended[i].push_back(host_.recordAt(nextReserve_));
        inIndex_.push_back(nextReserve_++);
      }
    } else {
      // The front of the list is the oldest message. The count must not exceed the number of
      // places still in the model.
      inIndex_.erase(inIndex_.begin(), inIndex_.begin() + step.count);
    }
  }
  const fs::path index = round.indexPath();
  const fs::path report = round.reportPath();
  // The parent returns at once with the child's id; everything below runs in the child, on its own
  // copy of the prepared records.
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  waitForSize(report, trigger.reportBytes, trigger.fallbackMicros);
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

std::string HostWriter::modelIndex() const {
  std::string bytes(kRecord, '\0');
  bytes.reserve(kRecord * (inIndex_.size() + 1));
  for (const int place : inIndex_) bytes += host_.recordAt(place);
  return bytes;
}

std::set<int> HostWriter::modelHits() const {
  std::set<int> hits;
  for (const int place : inIndex_) {
    if (host_.hitsAt(place)) hits.insert(host_.numberAt(place));
  }
  return hits;
}

// Searches from the newest place back, not for the largest number, because numbers start again at
// 1 after 65535. With nothing screened it gives the starting mark, such as 50000 for a first
// number of 50001.
int HostWriter::expectedMark() const {
  for (auto it = inIndex_.rbegin(); it != inIndex_.rend(); ++it) {
    if (host_.screenedAt(*it)) return host_.numberAt(*it);
  }
  return host_.options().firstNumber - 1;
}

bool waitHostProcess(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "lost the host process";
    return false;
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // This is the raw wait status: on Linux, exit code 12 shows as 3072.
  if (!ok) ADD_FAILURE() << "the host process failed, status " << status;
  return ok;
}

}  // namespace jarvok::testing
