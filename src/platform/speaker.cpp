// Placeholder until the module is built.
#include "platform/speaker.hpp"
namespace jarvok::platform {
std::unique_ptr<Speaker> openSystemSpeaker() { return std::make_unique<SilentSpeaker>(); }
}  // namespace jarvok::platform
