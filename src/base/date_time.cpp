// Placeholder until the module is built.
#include "base/date_time.hpp"
namespace jarvok {
std::string dateText(const LocalTime&) { return "01-01-1980"; }
std::string timeText(const LocalTime&) { return "00:00:00"; }
}  // namespace jarvok
