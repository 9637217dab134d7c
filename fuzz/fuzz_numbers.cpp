// The number parser over arbitrary text, and the number text form of arbitrary single values:
// the parser raises only its own failures, and the text form reads back as the same value to
// seven significant digits.
#include <cmath>
#include <cstring>

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    scanNumber(fuzz::asBytes(data, size));
  } catch (const Failure& f) {
    fuzz::require(f.number() == failure::kOverflow || f.number() == failure::kTypeMismatch);
  }
  if (size >= sizeof(float)) {
    float x = 0;
    std::memcpy(&x, data, sizeof x);
    if (std::isfinite(x)) {
      const std::string text = numberText(x);
      fuzz::require(text.size() <= 14);
      fuzz::require(text[0] == (x < 0 ? '-' : ' '));
      const float back = parseNumber(text);
      const double tolerance = std::max(std::fabs(static_cast<double>(x)) * 1e-6, 1e-44);
      fuzz::require(std::fabs(static_cast<double>(back) - static_cast<double>(x)) <= tolerance);
      fuzz::require(printedNumber(x) == text + " ");
    }
  }
  return 0;
}
