// Placeholder until the module is built.
#include "platform/file_system.hpp"
#include <cerrno>
namespace jarvok::platform {
int PosixFileSystem::open(const std::string&, int, mode_t) { return -ENOENT; }
ssize_t PosixFileSystem::read(int, void*, std::size_t) { return -EIO; }
ssize_t PosixFileSystem::pread(int, void*, std::size_t, off_t) { return -EIO; }
ssize_t PosixFileSystem::write(int, const void*, std::size_t) { return -EIO; }
ssize_t PosixFileSystem::pwrite(int, const void*, std::size_t, off_t) { return -EIO; }
off_t PosixFileSystem::seek(int, off_t, int) { return -EIO; }
int PosixFileSystem::close(int) { return 0; }
int PosixFileSystem::fsync(int) { return 0; }
int PosixFileSystem::fstat(int, struct stat&) { return -EIO; }
int PosixFileSystem::stat(const std::string&, struct stat&) { return -ENOENT; }
int PosixFileSystem::fchmod(int, mode_t) { return 0; }
int PosixFileSystem::rename(const std::string&, const std::string&) { return -EIO; }
int PosixFileSystem::unlink(const std::string&) { return -ENOENT; }
int PosixFileSystem::listDirectory(const std::string&, std::vector<std::string>&) { return -ENOENT; }
int failureForError(int) { return 57; }
}  // namespace jarvok::platform
