// The matching rule, entry by entry.
#include "screening/match_rule.hpp"

#include "base/text.hpp"

namespace jarvok {

std::optional<Finding> matchMessage(const std::vector<std::string>& searchTexts,
                                    std::string_view toAddress, std::string_view title,
                                    std::string_view text) {
  const std::string foldedTo = upperCase(toAddress);
  const std::string foldedTitle = upperCase(title);
  const std::string foldedText = upperCase(text);
  for (std::size_t i = 0; i < searchTexts.size(); ++i) {
    // An empty string would be found at offset 0 of any field. The skipped entry still uses up its
    // number: with an empty entry and then QZ, a hit on QZ reports entry 2.
    if (searchTexts[i].empty()) continue;
    // The finding takes this view of the caller's string, not of wanted, which dies with the
    // iteration.
    const std::string_view searchText = searchTexts[i];
    const std::string wanted = upperCase(searchText);
    const int entry = static_cast<int>(i) + 1;
    if (foldedTo.find(wanted) != std::string::npos) {
      return Finding{Place::toAddress, entry, 0, searchText};
    }
    if (foldedTitle.find(wanted) != std::string::npos) {
      return Finding{Place::subject, entry, 0, searchText};
    }
    const std::size_t at = foldedText.find(wanted);
    if (at != std::string::npos) {
      // Counted from 1: a match at offset 0 gives 1, so 0 is left to the other places.
      return Finding{Place::text, entry, static_cast<int>(at) + 1, searchText};
    }
  }
  return std::nullopt;
}

}  // namespace jarvok
