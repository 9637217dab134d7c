// Writing bytes to a descriptor of the console: standard output, standard error, a terminal.
#pragma once

#include <string_view>

namespace jarvok::platform {

// Writes every byte to `fd` before it returns: a call interrupted by a signal is made again, a
// short write goes on with the rest, and a descriptor in non-blocking mode is waited on until it
// takes more. An error raises the failure of failureForError (system_error.hpp); a write that moves
// nothing raises kDeviceIoError.
void writeAll(int fd, std::string_view bytes);

}  // namespace jarvok::platform
