// Placeholder until the module is built.
#include "msgbase/message_body.hpp"
namespace jarvok {
std::string bodyFilePath(std::string_view d, std::string_view n) { return std::string(d) + "KV" + std::string(n) + ".MSG"; }
std::size_t forwardingHeaderLength(std::string_view) { return 0; }
bool loadMessageBody(FileTable&, std::string_view, std::string_view, std::string&) { return false; }
}  // namespace jarvok
