#include "platform/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/failure.hpp"
#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

// A pipe far smaller than the bytes written, its writing end non-blocking: every byte arrives, in
// order, however often the pipe is full.
TEST(WriteAll, WaitsOnAFullNonBlockingDescriptorUntilEveryByteIsTaken) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);

  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  writeAll(ends[1], bytes);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, AnErrorRaisesItsFailure) {
  EXPECT_FAILURE(writeAll(-1, "x"), failure::kDeviceIoError);  // EBADF
  writeAll(-1, "");                                            // nothing to write, no call
}

}  // namespace
}  // namespace jarvok::platform
