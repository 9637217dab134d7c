#include "msgbase/message_body.hpp"

#include "base/failure.hpp"
#include "runtime/direct_files.hpp"
#include "runtime/scoped_close.hpp"

namespace jarvok {

std::string bodyFilePath(std::string_view messageDirectory, std::string_view numberDigits) {
  std::string path;
  path.reserve(messageDirectory.size() + numberDigits.size() + 6);
  bodyFilePath(messageDirectory, numberDigits, path);
  return path;
}

void bodyFilePath(std::string_view messageDirectory, std::string_view numberDigits,
                  std::string& path) {
  path.assign(messageDirectory).append("KV").append(numberDigits).append(".MSG");
}

std::size_t forwardingHeaderLength(std::string_view text) {
  // The text as it is being stripped is always text.substr(removed); `p` is a 0-based place in
  // it. Each round removes as many leading bytes as the "R:" line found at or after p is long
  // (through its LF) and searches again from the same place. Every round removes at least one
  // byte and its searches start past the bytes the round before looked at, so the work stays
  // linear in the length of the text.
  std::size_t removed = 0;
  std::size_t p = 0;
  while (removed < text.size()) {
    const std::string_view rest = text.substr(removed);
    // The empty line after the headers stays. Tested before the search, which gives the same
    // result (either ends the stripping) without reading the whole text for an "R:".
    if (rest.front() == '\r') break;
    p = rest.find("R:", p);
    if (p == std::string_view::npos) break;
    const std::size_t lineFeed = rest.find('\n', p);
    // An "R:" with no line end after it: nothing more can be told apart as a header line, so
    // the text is kept as it now stands.
    if (lineFeed == std::string_view::npos) break;
    removed += lineFeed + 1 - p;
  }
  return removed;
}

// The body is opened without a status call and read with one read into a room one byte longer
// than the longest body: the read tells its length (too long when it fills the room), and the
// file layer tells its kind where the read leaves a doubt.
std::optional<std::string_view> loadMessageBody(FileTable& files, std::string_view messageDirectory,
                                                std::string_view numberDigits, BodyBuffer& buffer,
                                                bool* missing) {
  bodyFilePath(messageDirectory, numberDigits, buffer.path());
  if (!openFileIfExists(files, kFileBody, buffer.path(), OpenMode::binary,
                        {.readOnly = true, .kindFromRead = true, .role = kBodyRole})) {
    closeAll(files);
    if (missing != nullptr) *missing = true;
    return std::nullopt;
  }
  if (missing != nullptr) *missing = false;
  CloseOnUnwind body(files, kFileBody);
  const std::span<char> room = buffer.room();
  const std::size_t got = readWholeFile(files, kFileBody, room);
  body.close();
  closeAll(files);
  if (got == 0 || got > kMaxBodyLength) return std::nullopt;
  const std::string_view text(room.data(), got);
  return text.substr(forwardingHeaderLength(text));
}

}  // namespace jarvok
