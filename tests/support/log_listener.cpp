/*
 * Binds a Unix datagram socket and drains it on a thread of its own, then takes the received
 * datagrams apart on request. The constructor sets up the socket and a stop pipe and starts the
 * thread last; collect writes to the pipe, joins the thread and hands out what it stored. The list
 * of datagrams has no lock: the thread fills it and collect reads it after the join. The parser is
 * separate from the listener and works through a view from front to back, giving up at the first
 * part that doesn't fit.
 */
#include "support/log_listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace jarvok::testing {

namespace {

// The receive buffer's size; recv cuts a longer datagram to this many bytes.
constexpr std::size_t kLargestDatagram = 65536;

}  // namespace

LogListener::LogListener() : socketPath_((dir_ / "log").string()) {
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so that at least one zero of the cleared address stays
  // behind it as the terminator.
  if (socket_ < 0 || socketPath_.size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "cannot make a socket at " << socketPath_;
    return;
  }
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot listen at " << socketPath_ << ": " << std::strerror(errno);
    return;
  }
  // Started last, as the thread uses the socket and the pipe at once. After a failed set-up there
  // is no thread, and collect gives an empty list.
  reader_ = std::thread([this] { listen(); });
}

LogListener::~LogListener() {
  // The thread must be joined before its descriptors are closed, and before reader_ is destroyed
  // while still joinable, which would end the program.
  collect();
  for (const int fd : {socket_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void LogListener::listen() {
  std::string buffer(kLargestDatagram, '\0');
  for (;;) {
    std::array<pollfd, 2> waiting = {pollfd{socket_, POLLIN, 0}, pollfd{stopPipe_[0], POLLIN, 0}};
    if (::poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) return;
    // Noted before the queue is drained: what was sent before the stop byte is then already
    // queued, and the loop below takes it before the thread returns.
    const bool stopping = (waiting[1].revents & POLLIN) != 0;
    // Take every datagram queued now; when stopping, that is every one that was sent.
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      // An empty datagram gives 0 and is stored as an empty string; a negative result, as from an
      // empty queue, ends the drain.
      if (got < 0) break;
      received_.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
    if (stopping) return;
  }
}

std::vector<std::string> LogListener::collect() {
  // A second call, such as the destructor's after a test's own, finds the thread joined and gives
  // the same list again.
  if (reader_.joinable()) {
    const char stop = 's';
    if (::write(stopPipe_[1], &stop, 1) != 1) ADD_FAILURE() << "cannot stop the log listener";
    reader_.join();
  }
  return received_;
}

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Takes the digits at the front of `rest` (at least one) as a number.
std::optional<long> takeNumber(std::string_view& rest) {
  // Nine digits at most, so std::stol can't overflow. A tenth digit stays in `rest` and fails the
  // caller's test for the character that must follow.
  std::size_t n = 0;
  while (n < rest.size() && n < 9 && isDigit(rest[n])) ++n;
  if (n == 0) return std::nullopt;
  const long value = std::stol(std::string(rest.substr(0, n)));
  rest.remove_prefix(n);
  return value;
}

bool take(std::string_view& rest, char c) {
  if (rest.empty() || rest.front() != c) return false;
  rest.remove_prefix(1);
  return true;
}

// "Mmm dd hh:mm:ss": a month name, the day padded with a blank, the time in two-digit parts.
bool isTimestamp(std::string_view t) {
  // A pattern compared place by place: A a capital, a small letter, _ a blank or a digit, d a
  // digit, and other characters stand for themselves. The month's letters and the ranges of day
  // and time are not checked, so "Xyz 99 99:99:99" passes.
  static constexpr std::string_view kForm = "Aaa _d dd:dd:dd";
  if (t.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const char c = t[i];
    switch (kForm[i]) {
      case 'A':
        if (c < 'A' || c > 'Z') return false;
        break;
      case 'a':
        if (c < 'a' || c > 'z') return false;
        break;
      case '_':
        if (c != ' ' && !isDigit(c)) return false;
        break;
      case 'd':
        if (!isDigit(c)) return false;
        break;
      default:
        if (c != kForm[i]) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<LogDatagram> parseLogDatagram(std::string_view datagram) {
  std::string_view rest = datagram;
  if (!take(rest, '<')) return std::nullopt;
  const auto priority = takeNumber(rest);
  // The largest priority is facility 23 with severity 7: 23 * 8 + 7 = 191. The 16 characters are
  // the timestamp's 15 and the blank after it, so the cuts below stay inside the view.
  if (!priority || *priority > 191 || !take(rest, '>') || rest.size() < 16) return std::nullopt;
  LogDatagram out;
  // Priority 30, for example, is facility 3 (30 / 8) and severity 6 (30 % 8).
  out.facility = static_cast<int>(*priority / 8);
  out.severity = static_cast<int>(*priority % 8);
  out.timestamp = std::string(rest.substr(0, 15));
  if (!isTimestamp(out.timestamp)) return std::nullopt;
  rest.remove_prefix(15);
  if (!take(rest, ' ')) return std::nullopt;
  const auto bracket = rest.find('[');
  // A bracket at the front would mean an empty identity.
  if (bracket == 0 || bracket == std::string_view::npos) return std::nullopt;
  out.identity = std::string(rest.substr(0, bracket));
  // The first '[' may lie far into the text when there is no process number; a blank before it
  // shows that.
  if (out.identity.find(' ') != std::string::npos) return std::nullopt;
  rest.remove_prefix(bracket + 1);
  const auto processId = takeNumber(rest);
  if (!processId || !take(rest, ']') || !take(rest, ':') || !take(rest, ' ')) return std::nullopt;
  out.processId = *processId;
  out.text = std::string(rest);
  return out;
}

}  // namespace jarvok::testing
