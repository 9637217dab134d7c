// Message body files and their forwarding headers.
//
// The body of message N is the file "KV" N ".MSG" in the message directory. It is read whole
// (1 to 32,766 bytes) and never written or created; a missing, empty or larger file is passed
// over. The forwarding header lines ("R:" lines) are then stripped from its start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace jarvok {

inline constexpr std::size_t kMaxBodyLength = 32766;

// messageDirectory + "KV" + numberDigits + ".MSG", nothing inserted.
std::string bodyFilePath(std::string_view messageDirectory, std::string_view numberDigits);

// The number of leading bytes the forwarding-header stripping removes: the stripped text is
// always the rest of the text after them.
std::size_t forwardingHeaderLength(std::string_view text);

// Loads the body (file 2, read-only) into `bodyText`, replacing its contents, and strips the
// forwarding headers. Gives false, with all files closed, when the message is passed over.
bool loadMessageBody(FileTable& files, std::string_view messageDirectory,
                     std::string_view numberDigits, std::string& bodyText);

}  // namespace jarvok
