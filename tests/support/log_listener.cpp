#include "support/log_listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <regex>

namespace jarvok::testing {

namespace {

constexpr std::size_t kLargestDatagram = 65536;

}  // namespace

LogListener::LogListener() : socketPath_((dir_ / "log").string()) {
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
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
  reader_ = std::thread([this] { listen(); });
}

LogListener::~LogListener() {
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
    const bool stopping = (waiting[1].revents & POLLIN) != 0;
    // Take every datagram queued now; when stopping, that is every one that was sent.
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got < 0) break;
      received_.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
    if (stopping) return;
  }
}

std::vector<std::string> LogListener::collect() {
  if (reader_.joinable()) {
    const char stop = 's';
    if (::write(stopPipe_[1], &stop, 1) != 1) ADD_FAILURE() << "cannot stop the log listener";
    reader_.join();
  }
  return received_;
}

std::optional<LogDatagram> parseLogDatagram(std::string_view datagram) {
  static const std::regex kForm(
      R"(<([0-9]{1,3})>([A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]) )"
      R"(([^\[ ]+)\[([0-9]+)\]: ([^]*))");
  std::match_results<std::string_view::const_iterator> parts;
  if (!std::regex_match(datagram.begin(), datagram.end(), parts, kForm)) return std::nullopt;
  LogDatagram out;
  const int priority = std::stoi(parts[1].str());
  out.facility = priority / 8;
  out.severity = priority % 8;
  out.timestamp = parts[2].str();
  out.identity = parts[3].str();
  out.processId = std::stol(parts[4].str());
  out.text = parts[5].str();
  return out;
}

}  // namespace jarvok::testing
