// A system logger for tests: a Unix datagram socket bound in a temporary directory and read by a
// thread of its own, so a sender never waits on it, and a reader of the datagrams it received.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {

class LogListener {
 public:
  LogListener();
  ~LogListener();
  LogListener(const LogListener&) = delete;
  LogListener& operator=(const LogListener&) = delete;

  // The path the socket is bound to.
  const std::string& socketPath() const { return socketPath_; }
  // Stops listening and gives every datagram received, in order. A datagram sent before the call
  // is among them: a send to a datagram socket is done once the datagram is queued.
  std::vector<std::string> collect();

 private:
  void listen();

  TempDir dir_;
  std::string socketPath_;
  int socket_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::vector<std::string> received_;
  std::thread reader_;
};

// A datagram of a local logger taken apart: "<PRI>Mmm dd hh:mm:ss IDENTITY[PID]: TEXT".
struct LogDatagram {
  int facility = -1;
  int severity = -1;
  std::string timestamp;  // "Mmm dd hh:mm:ss"
  std::string identity;
  long processId = -1;
  std::string text;
};
// The parts of `datagram`, or nothing when it is not of that form.
std::optional<LogDatagram> parseLogDatagram(std::string_view datagram);

}  // namespace jarvok::testing
