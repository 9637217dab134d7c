/*
 * Loops on write, cutting the accepted prefix off the view each time, until nothing is left; an
 * empty view makes no system call.
 */
#include "platform/write_all.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/failure.hpp"
#include "platform/system_error.hpp"

namespace jarvok::platform {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // No timeout: poll waits as long as it takes, and the repeated write reports any error.
        pollfd waitFor{fd, POLLOUT, 0};
        ::poll(&waitFor, 1, -1);
        continue;
      }
      raiseSystemError(-errno);
    }
    if (n == 0) raiseFailure(failure::kDeviceIoError);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace jarvok::platform
