// Placeholder until the module is built.
#include "platform/clock.hpp"
namespace jarvok::platform {
LocalTime SystemClock::now() { return {}; }
}  // namespace jarvok::platform
