// Placeholder until the module is built.
#include "base/text.hpp"
#include "base/failure.hpp"
namespace jarvok {
std::string upperCase(std::string_view s) { return std::string(s); }
void upperCaseInPlace(std::string&) {}
std::string trimLeading(std::string_view s) { return std::string(s); }
std::string trimTrailing(std::string_view s) { return std::string(s); }
std::string leftPart(std::string_view s, int) { return std::string(s); }
std::string rightPart(std::string_view s, int) { return std::string(s); }
std::string midPart(std::string_view s, int, int) { return std::string(s); }
int findText(std::string_view, std::string_view, int) { return 0; }
int firstByte(std::string_view) { return 0; }
std::string blanks(int) { return {}; }
void appendText(std::string& s, std::string_view t) { s.append(t); }
std::string joinTexts(std::initializer_list<std::string_view> pieces) {
  std::string r;
  for (auto p : pieces) r.append(p);
  return r;
}
}  // namespace jarvok
