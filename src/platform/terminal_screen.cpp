// Placeholder until the module is built.
#include "platform/screen.hpp"
namespace jarvok::platform {
std::unique_ptr<Screen> openTerminalScreen() { return nullptr; }
}  // namespace jarvok::platform
