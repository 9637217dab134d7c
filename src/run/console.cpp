// Placeholder until the module is built.
#include "run/console.hpp"
namespace jarvok {
// Both constructors keep only an address, so the screen or the stream must outlive the console.
Console::Console(platform::Screen& screen) : screen_(&screen) {}
Console::Console(platform::Stream& stream) : stream_(&stream) {}
platform::CursorPosition Console::readCursor() { return {24, 1}; }
void Console::setCursor(int, int) {}
// The item goes out unchanged with no line end added; with a null stream_ it is dropped.
void Console::writeItem(std::string_view item) { if (stream_) stream_->write(item); }
void Console::lineEnd() { if (stream_) stream_->write("\r\n"); }
void Console::bell() {}
void Console::finish() {}
}  // namespace jarvok
