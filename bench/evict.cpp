// evict: asks the system to drop the cached pages of the given files and of every file below
// the given directories (posix_fadvise POSIX_FADV_DONTNEED, after fdatasync), for cold-cache
// rounds where /proc/sys/vm/drop_caches cannot be written. Pages of files open elsewhere, or
// dirty ones, may stay.
//
//   evict PATH...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

void evict(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path top = argv[i];
    if (std::filesystem::is_directory(top)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) evict(entry.path());
      }
    }
    evict(top);
  }
  return 0;
}
