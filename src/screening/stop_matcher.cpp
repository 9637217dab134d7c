// The stop matcher, for now the entry-by-entry rule itself.
#include "screening/stop_matcher.hpp"

#include "screening/match_rule.hpp"

namespace jarvok {

StopMatcher::StopMatcher(const std::vector<std::string>& searchTexts) : searchTexts_(searchTexts) {}

std::optional<Finding> StopMatcher::match(std::string_view toAddress, std::string_view title,
                                          std::string_view text) const {
  return matchMessage(searchTexts_, toAddress, title, text);
}

}  // namespace jarvok
