/*
 * Gives tests their surroundings and runs programs for them. Objects such as TempDir change
 * something of the process or the disk and undo it in their destructors, so they must be undone in
 * reverse order, as nested scopes do. runProgram carries most of the weight: it forks, sets up
 * descriptors, directory and alarm in the child, drains both pipes in the parent and only then
 * collects the exit status. Troubles in the helpers are mostly reported as test failures instead
 * of exceptions.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace jarvok::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "jarvok-test-XXXXXX").string();
  // mkdtemp fills in the X's inside `pattern` itself, so path_ is taken from it afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission first, so read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The walk gives a directory before its contents, so the permission is there when increment()
    // goes into it. Links are left out because the change would land on what they name.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  const auto target = path_ / name;
  std::filesystem::create_directories(target.parent_path());
  writeFile(target, bytes);
}

std::string TempDir::read(std::string_view name) const {
  return readFile(path_ / name);
}

bool TempDir::exists(std::string_view name) const {
  // symlink_status does not follow a link, so a dangling one counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

std::string visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Unsigned, so that byte 0xE9 is 233 and prints as <233>; where char is signed it would be
    // -23.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "<CR>";
    } else if (c == '\n') {
      out += "<LF>";
    } else if (byte < 32 || byte >= 127) {
      out += "<" + std::to_string(byte) + ">";
    } else {
      out += c;
    }
  }
  return out;
}

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

namespace {

// Reads both pipes to their ends, whichever has bytes first, so neither can fill up.
void readBoth(int outFd, int errFd, ProcessResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.errors};
  int open = 0;
  for (const pollfd& fd : fds) open += fd.fd >= 0 ? 1 : 0;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not only POLLIN: a closed writing end can show as POLLHUP
      // alone, and the read then returns 0 and ends that pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      ::close(fds[i].fd);
      // poll passes over a negative descriptor, so the other pipe is read on alone.
      fds[i].fd = -1;
      --open;
    }
  }
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& directory,
                         const std::vector<std::string>& environment, StandardOutput output,
                         const std::function<bool()>& inChild, StandardInput input) {
  int outFds[2];
  int errFds[2];
  if (::pipe(outFds) != 0 || ::pipe(errFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  // A closed pipe: nobody will ever read what the program writes to it.
  if (output == StandardOutput::closedPipe) {
    ::close(outFds[0]);
    outFds[0] = -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outFds[1], 1);
    ::dup2(errFds[1], 2);
    // The program keeps only its descriptors 1 and 2. Holding a reading end itself, it would never
    // see its output pipe as closed.
    for (const int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (input == StandardInput::closed) {
      ::close(0);
    } else if (const int devNull = ::open("/dev/null", O_RDONLY); devNull >= 0) {
      ::dup2(devNull, 0);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    // Comes after chdir, so the directory is entered with the caller's rights even when `inChild`
    // gives them up.
    if (inChild && !inChild()) ::_exit(127);
    // A program that hangs is ended (the alarm survives the exec) and shows as killed.
    ::alarm(kRunTimeoutSeconds);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outFds[1]);
  ::close(errFds[1]);
  ProcessResult result;
  // Reading comes before waiting: a program that fills a pipe would block in its write while the
  // test blocked in waitpid.
  readBoth(outFds[0], errFds[0], result);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by the alarm shows as 142 on Linux: 128 + 14 for SIGALRM.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult runJarvokBinary(const std::filesystem::path& directory,
                              const std::vector<std::string>& environment, StandardOutput output,
                              StandardInput input) {
  return runProgram(JARVOK_BINARY, {}, directory, environment, output, {}, input);
}

// The copy gets number 3 or higher, clear of the standard descriptors, and closes on exec, so a
// started program does not inherit it. If descriptor 0 was closed already, saved_ is -1.
ClosedDescriptorZero::ClosedDescriptorZero() : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {
  ::close(0);
}

ClosedDescriptorZero::~ClosedDescriptorZero() {
  // There is nothing to put back, so whatever took descriptor 0 in the scope is closed.
  if (saved_ < 0) {
    ::close(0);
    return;
  }
  ::dup2(saved_, 0);
  ::close(saved_);
}

bool descriptorIsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

time_t clockSecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

int roundsFor(int normal, int sanitized) {
  if (const char* set = std::getenv("JARVOK_ROUNDS"); set != nullptr && *set != '\0') {
    // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all mean one round.
    return std::max(1, std::atoi(set));
  }
#if defined(JARVOK_SANITIZED) || defined(__SANITIZE_ADDRESS__)
  (void)normal;
  return sanitized;
#else
  (void)sanitized;
  return normal;
#endif
}

}  // namespace jarvok::testing
