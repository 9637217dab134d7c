// The speaker of a Linux virtual console.
//
// A virtual console is recognised by the KDGETMODE request succeeding on it: first standard
// output, then the control terminal. Its tone is started with the kernel's tone request, with the
// PIT count 1193180 / Hz; the kernel ends the tone after its duration by itself, so a run that
// dies cannot leave it sounding, and silence() (called at exit) stops it at once. Nothing is ever
// written to the console for the tone. Any other device gets the silent speaker.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/speaker.hpp"

namespace jarvok::platform {

namespace {

constexpr int kTimerHertz = 1193180;
constexpr int kMillisecondsPerTenTicks = 549;  // the PC clock ticks 18.2 times a second

bool isVirtualConsole(int fd) {
  int mode = 0;
  return fd >= 0 && ::ioctl(fd, KDGETMODE, &mode) == 0;
}

class VirtualConsoleSpeaker final : public Speaker {
 public:
  VirtualConsoleSpeaker(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~VirtualConsoleSpeaker() override {
    silence();
    if (owned_) ::close(fd_);
  }
  VirtualConsoleSpeaker(const VirtualConsoleSpeaker&) = delete;
  VirtualConsoleSpeaker& operator=(const VirtualConsoleSpeaker&) = delete;

  void startTone(int hertz, int clockTicks) override {
    if (hertz <= 0 || hertz >= kTimerHertz || clockTicks <= 0) {
      silence();
      return;
    }
    const unsigned long count = static_cast<unsigned long>(kTimerHertz / hertz);
    const unsigned long milliseconds =
        static_cast<unsigned long>(clockTicks) * kMillisecondsPerTenTicks / 10;
    const unsigned long timed = (std::min(milliseconds, 0xFFFFUL) << 16) | (count & 0xFFFFUL);
    // The timed request where the kernel has it; the plain one otherwise (ended by silence()).
    if (::ioctl(fd_, KDMKTONE, timed) != 0) {
      ::ioctl(fd_, KIOCSOUND, count);
    }
  }

  void silence() override { ::ioctl(fd_, KIOCSOUND, 0UL); }

 private:
  int fd_;
  bool owned_;
};

}  // namespace

std::unique_ptr<Speaker> openSystemSpeaker() {
  if (isVirtualConsole(STDOUT_FILENO)) {
    return std::make_unique<VirtualConsoleSpeaker>(STDOUT_FILENO, false);
  }
  const int control = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (isVirtualConsole(control)) return std::make_unique<VirtualConsoleSpeaker>(control, true);
  if (control >= 0) ::close(control);
  return std::make_unique<SilentSpeaker>();
}

}  // namespace jarvok::platform
