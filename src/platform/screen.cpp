// Placeholder until the module is built.
#include "platform/screen.hpp"
#include <unistd.h>
namespace jarvok::platform {
void StandardOutputStream::write(std::string_view bytes) { (void)!::write(1, bytes.data(), bytes.size()); }
MemoryScreen::MemoryScreen() : rows_(25, std::string(80, ' ')) {}
void MemoryScreen::writeAtCursor(std::string_view) {}
void MemoryScreen::scrollWindowUp() {}
}  // namespace jarvok::platform
