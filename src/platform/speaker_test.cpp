/*
 * Checks that opening the system speaker gives a SilentSpeaker, and not null, when neither
 * standard output nor the control terminal is a virtual console.
 */
#include "platform/speaker.hpp"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace jarvok::platform {
namespace {

bool isVirtualConsole(int fd) {
  int mode = 0;
  // KDGETMODE is a console request, so it fails on other descriptors, such as pipes.
  return fd >= 0 && ::ioctl(fd, KDGETMODE, &mode) == 0;
}

TEST(SpeakerTest, IsSilentOffALinuxVirtualConsole) {
  const int control = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  const bool virtualConsole = isVirtualConsole(STDOUT_FILENO) || isVirtualConsole(control);
  if (control >= 0) ::close(control);
  if (virtualConsole) GTEST_SKIP() << "the tests run on a virtual console";
  const auto speaker = openSystemSpeaker();
  ASSERT_NE(speaker, nullptr);
  EXPECT_NE(dynamic_cast<SilentSpeaker*>(speaker.get()), nullptr);
}

}  // namespace
}  // namespace jarvok::platform
