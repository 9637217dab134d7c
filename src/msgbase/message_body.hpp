// Message body files and their forwarding headers.
//
// The body of message N is the file "KV" N ".MSG" in the message directory. It is read whole
// (1 to 32,766 bytes) and never written or created; a missing, empty or larger file is passed
// over. The forwarding header lines ("R:" lines) are then stripped from its start.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_table.hpp"

namespace jarvok {

inline constexpr std::size_t kMaxBodyLength = 32766;

// messageDirectory + "KV" + numberDigits + ".MSG", nothing inserted.
std::string bodyFilePath(std::string_view messageDirectory, std::string_view numberDigits);
// The same into `path`, which keeps its room.
void bodyFilePath(std::string_view messageDirectory, std::string_view numberDigits,
                  std::string& path);

// The number of leading bytes the forwarding-header stripping removes: the stripped text is
// always the rest of the text after them. From place p (the start at first), each round finds
// the first "R:" at or after p and removes from the start of the text as many bytes as run from
// that "R:" through the next LF; the next round searches from the same place p. Stripping stops
// when no "R:" is left at or after p, when the text starts with CR (the empty line that ends the
// headers is kept), when the text is used up, or when no LF follows the "R:" found (the text is
// then kept as it stands).
std::size_t forwardingHeaderLength(std::string_view text);

// Room for the longest body and one byte more (a read that fills it tells a body too long), made
// once and reused from message to message, so that loading a body neither allocates nor clears
// memory.
class BodyBuffer {
 public:
  BodyBuffer() : bytes_(kMaxBodyLength + 1) {}
  std::span<char> room() { return bytes_; }
  // The DOS path of the body being loaded, built in place: no allocation after the first.
  std::string& path() { return path_; }

 private:
  std::vector<char> bytes_;
  std::string path_;
};

// Loads the body (file 2, opened read-only, never created) into `buffer` and strips the
// forwarding headers. Gives the text to search, a view into `buffer` that holds until its next
// load; or nothing, with all files closed, when the message is passed over: the file is missing,
// empty or longer than kMaxBodyLength. A missing directory raises kPathNotFound; other failures of
// the file raise. `missing`, when given, is set to whether it was passed over for want of its file.
std::optional<std::string_view> loadMessageBody(FileTable& files, std::string_view messageDirectory,
                                                std::string_view numberDigits, BodyBuffer& buffer,
                                                bool* missing = nullptr);

}  // namespace jarvok
