// Standard output and error as streams.
#include "platform/screen.hpp"

#include <unistd.h>

#include "platform/write_all.hpp"

namespace jarvok::platform {

void StandardOutputStream::write(std::string_view bytes) {
  writeAll(STDOUT_FILENO, bytes);
}

void StandardErrorStream::write(std::string_view bytes) {
  writeAll(STDERR_FILENO, bytes);
}

}  // namespace jarvok::platform
