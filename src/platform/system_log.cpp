#include "platform/system_log.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace jarvok::platform {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int severity(LogPriority priority) {
  return static_cast<int>(priority);
}

// `value` as two digits, or with a leading blank in place of a leading zero.
void appendTwoPlaces(std::string& out, int value, char pad) {
  out.push_back(value < 10 ? pad : static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

std::string_view monthName(int month) {
  return month >= 1 && month <= 12 ? kMonthNames[static_cast<std::size_t>(month - 1)] : "Jan";
}

}  // namespace

std::string logDatagram(LogPriority priority, const LocalTime& time, long processId,
                        std::string_view line) {
  std::string out = "<" + std::to_string(kLogFacilityMail * 8 + severity(priority)) + ">";
  out.append(monthName(time.month));
  out.push_back(' ');
  appendTwoPlaces(out, time.day, ' ');
  out.push_back(' ');
  appendTwoPlaces(out, time.hour, '0');
  out.push_back(':');
  appendTwoPlaces(out, time.minute, '0');
  out.push_back(':');
  appendTwoPlaces(out, time.second, '0');
  out.push_back(' ');
  out.append(kLogIdentity);
  out += "[" + std::to_string(processId) + "]: ";
  out.append(line);
  return out;
}

DatagramSystemLog::DatagramSystemLog(std::string socketPath, Clock& clock,
                                     std::chrono::milliseconds sendWait)
    : socketPath_(std::move(socketPath)),
      clock_(clock),
      sendWait_(sendWait),
      processId_(static_cast<long>(::getpid())) {}

DatagramSystemLog::~DatagramSystemLog() {
  shut();
}

// A logger that listens on a stream socket refuses the datagram socket's connect with
// EPROTOTYPE; it is then connected to as a stream.
bool DatagramSystemLog::connect() noexcept {
  if (connectAs(SOCK_DGRAM)) return true;
  if (errno != EPROTOTYPE) return false;
  shut();
  stream_ = true;
  return connectAs(SOCK_STREAM);
}

bool DatagramSystemLog::connectAs(int type) noexcept {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath_.empty() || socketPath_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
  socket_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return false;
  // A wait of zero would be no limit at all: the least is one microsecond.
  const auto micros = std::max<std::chrono::microseconds::rep>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(sendWait_).count());
  const timeval wait{static_cast<time_t>(micros / 1000000),
                     static_cast<suseconds_t>(micros % 1000000)};
  if (::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) return false;
  int result = 0;
  do {
    result = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void DatagramSystemLog::shut() noexcept {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool DatagramSystemLog::send(std::string& datagram) noexcept {
  // On a stream, each line ends with a NUL; a datagram is its own end.
  if (stream_) datagram.push_back('\0');
  ssize_t sent = 0;
  do {
    sent = ::send(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(datagram.size());
}

void DatagramSystemLog::write(LogPriority priority, std::string_view line) noexcept {
  if (broken_) return;
  bool written = false;
  try {
    if (socket_ >= 0 || connect()) {
      std::string datagram = logDatagram(priority, clock_.now(), processId_, line);
      written = send(datagram);
    }
  } catch (...) {
    // Out of memory: taken as a failure of the log.
  }
  if (written) return;
  broken_ = true;
  shut();
}

std::unique_ptr<SystemLog> openSystemLog(Clock& clock) {
  const char* socketPath = std::getenv(kLogSocketVariable);
  if (socketPath != nullptr && *socketPath != '\0') {
    return std::make_unique<DatagramSystemLog>(socketPath, clock);
  }
  return std::make_unique<DatagramSystemLog>(kSystemLogSocket, clock);
}

}  // namespace jarvok::platform
