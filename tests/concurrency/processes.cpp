/*
 * Runs the jarvok binary as a child process that a test can freeze, resume, kill and wait for, and
 * offers helpers for timing and for reading console output. Once the child has been collected,
 * ended_ is set and status_ holds its result; the signal methods check ended_ first, so that no
 * signal goes to a process id the system may have given away again.
 */
#include "concurrency/processes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/test_support.hpp"

namespace jarvok::testing {

namespace {

// A death by signal becomes 128 plus the signal number, so SIGKILL (9) gives 137.
int statusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

BackgroundRun::BackgroundRun(const std::filesystem::path& directory,
                             const std::vector<std::string>& environment,
                             const std::filesystem::path& outputFile)
    : outputFile_(outputFile) {
  const std::string program = JARVOK_BINARY;
  // The pointer arrays are built before the fork and point into strings that outlive the execve
  // call.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Opened before the chdir, so a relative output path still means the test's own directory.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(in, 0) < 0) ::_exit(127);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::alarm(kRunTimeoutSeconds);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0 && !ended_) {
    kill();
    wait();
  }
}

// True only once the child is reported as stopped, not merely signalled. If it ended instead, this
// wait has already collected it, so its status is kept for wait().
bool BackgroundRun::freeze() {
  if (ended_ || ::kill(pid_, SIGSTOP) != 0) return false;
  int waitStatus = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &waitStatus, WUNTRACED);
  } while (got < 0 && errno == EINTR);
  if (got == pid_ && WIFSTOPPED(waitStatus)) return true;
  // It ended before the signal arrived.
  ended_ = true;
  status_ = statusOf(waitStatus);
  return false;
}

void BackgroundRun::resume() {
  if (!ended_) ::kill(pid_, SIGCONT);
}

void BackgroundRun::kill() {
  if (!ended_) ::kill(pid_, SIGKILL);
}

int BackgroundRun::wait() {
  if (ended_ || pid_ < 0) return status_;
  int waitStatus = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &waitStatus, 0);
  } while (got < 0 && errno == EINTR);
  ended_ = true;
  status_ = got == pid_ ? statusOf(waitStatus) : -1;
  return status_;
}

std::string BackgroundRun::output() const {
  return readFile(outputFile_);
}

void pauseUpTo(std::mt19937& random, int maxMicroseconds) {
  std::uniform_int_distribution<int> micros(0, maxMicroseconds);
  std::this_thread::sleep_for(std::chrono::microseconds(micros(random)));
}

std::int64_t nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// A missing file counts as not there yet, even for a size of 0. The size is looked at before the
// deadline, so there is at least one look.
void waitForSize(const std::filesystem::path& path, std::int64_t bytes, std::int64_t micros) {
  const std::int64_t until = nowMicros() + micros;
  for (;;) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_size >= bytes) return;
    if (nowMicros() >= until) return;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

std::string consoleTail(const std::string& console) {
  return console.substr(console.size() - std::min<std::size_t>(console.size(), 300));
}

// Line ends are removed so that a message broken across lines is still found; the space after the
// number keeps 63 from matching 630.
bool failureShown(std::string console, int number) {
  std::erase(console, '\r');
  std::erase(console, '\n');
  return console.find("Error # " + std::to_string(number) + " ") != std::string::npos;
}

}  // namespace jarvok::testing
