// Forwarding-header stripping over arbitrary message text: it ends and keeps a suffix.
#include "fuzz_support.hpp"
#include "msgbase/message_body.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t stripped = forwardingHeaderLength(fuzz::asBytes(data, size));
  fuzz::require(stripped <= size);
  // A text that starts with CR is never stripped.
  if (size > 0 && data[0] == '\r') fuzz::require(stripped == 0);
  return 0;
}
