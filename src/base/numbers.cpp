// Placeholder until the module is built.
#include "base/numbers.hpp"
namespace jarvok {
std::int32_t roundToWhole(double, WholeRange) { return 0; }
std::string numberText(float) { return " 0"; }
std::string printedNumber(float x) { return numberText(x) + " "; }
NumberScan scanNumber(std::string_view) { return {}; }
}  // namespace jarvok
