// A neighbour who puts devices and FIFOs where the run reads a message body or the index: a
// link to /dev/zero or /dev/urandom, a FIFO, a link to a FIFO or to a device node. The run fails
// as it does for any file that is no regular file (75), and opens none of them for reading, which
// a device that acts on being opened, or the writer of a FIFO, would notice: every FIFO and device
// node here is watched for opens with inotify.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

namespace fs = std::filesystem;

// Watches files for being opened or read; the events are counted when asked.
class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watch(const fs::path& path) {
    return ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  // The events since the watches began (or since the last call).
  int events() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

struct Placed {
  const char* name;
  bool index;          // put in the index's place, else in message 1's body's
  const char* target;  // a link to this; "fifo" and "device" are the watched ones; null: a FIFO
};

TEST(Devices, NoFifoOrDeviceIsOpenedForReadingAndTheRunFailsAsForAnyFileNotRegular) {
  if (::geteuid() != 0) GTEST_SKIP() << "device nodes are made by root";
  testing::TempDir watched;
  ASSERT_EQ(::mkfifo((watched / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mknod((watched / "device").c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);  // zero

  const Placed cases[] = {
      {"a body linked to /dev/zero", false, "/dev/zero"},
      {"a body linked to /dev/urandom", false, "/dev/urandom"},
      {"a body linked to a FIFO", false, "fifo"},
      {"a body linked to a device node", false, "device"},
      {"a body that is a FIFO", false, nullptr},
      {"the index linked to a FIFO", true, "fifo"},
      {"the index linked to a device node", true, "device"},
      {"the index linked to /dev/zero", true, "/dev/zero"},
      {"the index a FIFO", true, nullptr},
  };
  for (const Placed& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HostFolder host;
    host.standardParameters();
    host.stopList(" 0", {"SPAM"});
    host.messages({{.number = 1, .text = "SPAM\r\n"}});
    const fs::path place = host.path() / (c.index ? host.layout().index : "MAIL/KV1.MSG");
    fs::remove(place);
    OpenWatch watch;
    if (c.target == nullptr) {
      ASSERT_EQ(::mkfifo(place.c_str(), 0666), 0);
      ASSERT_TRUE(watch.watch(place));
    } else {
      const std::string target(c.target);
      const fs::path linked = target.front() == '/' ? fs::path(target) : watched / target;
      fs::create_symlink(linked, place);
      if (target.front() != '/') {
        ASSERT_TRUE(watch.watch(linked));
      }
    }
    const testing::ProcessResult run = testing::runJarvokBinary(host.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("Error # 75 "), std::string::npos) << run.output;
    EXPECT_EQ(watch.events(), 0) << "opened";
    EXPECT_FALSE(host.hasReport()) << "nothing held";
  }
}

}  // namespace
}  // namespace jarvok
