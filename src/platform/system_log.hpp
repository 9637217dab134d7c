// The system log: where a run leaves its record for the sysop (facility mail, identity "jarvok").
//
// Writing to the log never fails and never raises: where no logger listens, or the logger stops
// taking lines, the lines are dropped and the run goes on as if there were no log. Nothing of the
// log reaches the console or any file of the host. A line is text of printable bytes without a
// line end; the log passes it on as given.
//
// Abstract so that tests can read what a run logged. The program writes to the
// system's logger at /dev/log, or to a Unix datagram socket given by path, which is how a test
// listens to the log of the real binary; both take the datagrams local loggers such as journald
// or rsyslog read. A run opens its socket once, at its first line, and not again: the first
// failure (no logger there) ends the log for the run, so a run without a logger makes one
// attempt, not one per line.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.hpp"
#include "platform/clock.hpp"

namespace jarvok::platform {

// The severities a run uses, with their syslog values.
enum class LogPriority { error = 3, warning = 4, info = 6 };

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(LogPriority priority, std::string_view line) noexcept = 0;
  // False once the log takes no more lines (every line would be dropped), so that a caller need
  // not make them; by default the log always takes them.
  virtual bool takesLines() const noexcept { return true; }
};

// The identity every line carries, and the facility (mail, 2) with its syslog value.
inline constexpr char kLogIdentity[] = "jarvok";
inline constexpr int kLogFacilityMail = 2;

// Where the system's logger takes its lines.
inline constexpr char kSystemLogSocket[] = "/dev/log";

// One datagram as a local logger takes it (RFC 3164 without the host name field):
// "<PRI>Mmm dd hh:mm:ss jarvok[PID]: LINE", PRI being facility mail * 8 + the severity, the day
// padded with a blank to two places.
std::string logDatagram(LogPriority priority, const LocalTime& time, long processId,
                        std::string_view line);

// Sends each line as one datagram (above) to the Unix datagram socket at `socketPath`, stamped
// with the time of `clock` and the process id as it was when the log was made. The socket is
// connected at the first line and kept for the others; a logger that listens on a stream socket
// there gets each datagram with a NUL after it, on the stream. A send waits at most `sendWait`
// for a logger that does not keep up; after any failure (no socket, nobody bound to it, a send
// that failed or waited too long) the log takes no more lines and makes no more calls.
class DatagramSystemLog final : public SystemLog {
 public:
  static constexpr std::chrono::milliseconds kDefaultSendWait{2000};

  DatagramSystemLog(std::string socketPath, Clock& clock,
                    std::chrono::milliseconds sendWait = kDefaultSendWait);
  ~DatagramSystemLog() override;
  DatagramSystemLog(const DatagramSystemLog&) = delete;
  DatagramSystemLog& operator=(const DatagramSystemLog&) = delete;
  void write(LogPriority priority, std::string_view line) noexcept override;
  // False after the first failure.
  bool takesLines() const noexcept override { return !broken_; }

 private:
  bool connect() noexcept;
  bool connectAs(int type) noexcept;
  bool send(std::string& datagram) noexcept;
  void shut() noexcept;

  std::string socketPath_;
  Clock& clock_;
  std::chrono::milliseconds sendWait_;
  long processId_;
  int socket_ = -1;
  bool stream_ = false;
  bool broken_ = false;
};

// The environment variable that sends the log to a datagram socket of its own.
inline constexpr const char* kLogSocketVariable = "JARVOK_LOG_SOCKET";

// The log of the program: a DatagramSystemLog on the path in JARVOK_LOG_SOCKET when that is set
// and not empty, else one on kSystemLogSocket.
std::unique_ptr<SystemLog> openSystemLog(Clock& clock);

}  // namespace jarvok::platform
