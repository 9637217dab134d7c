// Standard output and error as streams.
#include "platform/screen.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/write_all.hpp"

namespace jarvok::platform {

namespace {

// A whole decimal number, the whole of `text`.
template <typename Number>
bool parseWhole(std::string_view text, Number& value) {
  // from_chars stops at the first character it cannot use and still reports success, so `end` must
  // be compared too: "1234x" stops at the x and is rejected. It skips no blanks and takes no sign
  // for unsigned types.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool namesJournalStream(const char* journalStream, dev_t device, ino_t inode) {
  if (journalStream == nullptr) return false;
  const std::string_view value = journalStream;
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long namedDevice = 0;
  unsigned long long namedInode = 0;
  // The split is at the first colon, so "8:1234:5" leaves "1234:5" as the inode, which fails to
  // parse.
  return parseWhole(value.substr(0, colon), namedDevice) &&
         parseWhole(value.substr(colon + 1), namedInode) && namedDevice == device &&
         namedInode == inode;
}

bool standardOutputIsJournal() {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr) return false;
  // Child processes inherit the variable even when their output is redirected, so it is compared
  // with the file really open.
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) != 0) return false;
  return namesJournalStream(value, status.st_dev, status.st_ino);
}

void StandardOutputStream::write(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes);
}

void StandardErrorStream::write(std::string_view bytes) {
  writeAll(STDERR_FILENO, bytes);
}

}  // namespace jarvok::platform
