// jarvok_floor: the file work of a run and nothing else, as the floor a run's time is held to.
//
//   jarvok_floor [--checked] INDEX MAILDIR SYSOP [HIGHWATER]
//
// Walks the index at INDEX (a POSIX path) from its last whole record down to record 2 as a run
// does, with the run's file operations for each message: open the index, read the record, close
// it; and for each message a run reads (status at most 33, not from SYSOP, and even, or odd with
// the hold marker 0xC6: a hold a run may not have reported, which a run reads again), open
// MAILDIR/KV<number>.MSG, read it whole with one read into a buffer one byte longer than the
// longest body (so the read tells the length), close it: six calls per message. The walk ends
// at the first message numbered at or below HIGHWATER (default 0). Prints the number of bodies
// read.
//
// With --checked it also makes the call a run's rules add to that file work: an fstat of every
// index open (a run checks that the index it opens is the same file, long enough).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/index_layout.hpp"
#include "msgbase/message_body.hpp"

namespace layout = jarvok::index_layout;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool checked = argc > 1 && std::strcmp(argv[1], "--checked") == 0;
  if (checked) {
    --argc;
    ++argv;
  }
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: jarvok_floor [--checked] INDEX MAILDIR SYSOP [HIGHWATER]\n");
    return 2;
  }
  const std::string indexPath = argv[1];
  const std::string mailDirectory = std::string(argv[2]) + "/";
  const std::string sysop = argv[3];
  const long highWater = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;

  int fd = open(indexPath.c_str(), O_RDONLY);
  if (fd < 0) fail(indexPath);
  struct stat info {};
  if (fstat(fd, &info) != 0) fail(indexPath);
  close(fd);
  const auto records =
      static_cast<long>(info.st_size) / static_cast<long>(jarvok::kIndexRecordLength);

  jarvok::IndexRecordBytes record{};
  std::vector<char> body(jarvok::kMaxBodyLength + 1);
  std::string path;
  long bodies = 0;
  unsigned checksum = 0;
  for (long n = records; n >= 2; --n) {
    fd = open(indexPath.c_str(), O_RDONLY);
    if (fd < 0) fail(indexPath);
    if (checked && fstat(fd, &info) != 0) fail(indexPath);
    const auto offset = static_cast<off_t>(n - 1) * static_cast<off_t>(jarvok::kIndexRecordLength);
    if (pread(fd, record.data(), record.size(), offset) != static_cast<ssize_t>(record.size())) {
      fail(indexPath);
    }
    close(fd);

    const unsigned status = record[layout::kStatusOffset];
    if (status > 33) continue;
    const long number = record[layout::kNumberOffset] | (record[layout::kNumberOffset + 1] << 8);
    if (number <= highWater) break;
    const std::size_t fromLength =
        std::min<std::size_t>(record[layout::kFromLengthOffset], layout::kFromWidth);
    if (sysop.size() == fromLength &&
        std::memcmp(sysop.data(), record.data() + layout::kFromOffset, fromLength) == 0) {
      continue;
    }
    if (status % 2 == 1 && record[layout::kHoldMarkerOffset] != layout::kHoldMarker) continue;

    const std::string digits = std::to_string(number);
    path = mailDirectory;
    path += "KV";
    path += digits;
    path += ".MSG";
    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    const ssize_t got = read(fd, body.data(), body.size());
    if (got < 0) fail(path);
    const auto length = static_cast<std::size_t>(got);
    if (length >= 1 && length <= jarvok::kMaxBodyLength) {
      checksum += static_cast<unsigned char>(body[length - 1]);
      ++bodies;
    }
    close(fd);
  }
  std::printf("%ld bodies read (%u)\n", bodies, checksum);
  return 0;
}
