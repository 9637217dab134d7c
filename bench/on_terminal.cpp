// on_terminal: runs a command with a pseudo-terminal of 80x25 as its controlling terminal and its
// standard output, as a sysop's terminal would be, and answers every cursor position query
// (ESC [ 6 n) with row 24, column 1. What the command writes is read and dropped. Standard input
// is left as it is. The exit status is the command's (125 when it could not be started).
//
//   on_terminal COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr char kQuery[] = "\x1b[6n";
constexpr char kAnswer[] = "\x1b[24;1R";

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(125);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: on_terminal COMMAND [ARGUMENT...]\n", stderr);
    return 125;
  }
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) {
    fail("posix_openpt");
  }
  const char* name = ::ptsname(controller);
  if (name == nullptr) fail("ptsname");
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::ioctl(controller, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
  const std::string terminalName = name;
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    if (::setsid() < 0) fail("setsid");
    const int terminal = ::open(terminalName.c_str(), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) fail("the terminal");
    if (::dup2(terminal, STDOUT_FILENO) < 0) fail("dup2");
    if (terminal != STDOUT_FILENO) ::close(terminal);
    ::execvp(argv[1], argv + 1);
    fail(argv[1]);
  }
  // Reads until the command has closed its side; a query may come split over two reads.
  std::string tail;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(controller, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    tail.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t at; (at = tail.find(kQuery)) != std::string::npos;) {
      if (::write(controller, kAnswer, sizeof kAnswer - 1) < 0) break;
      tail.erase(0, at + sizeof kQuery - 1);
    }
    if (tail.size() > 3) tail.erase(0, tail.size() - 3);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
