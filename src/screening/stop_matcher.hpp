// The stop strings, prepared once per run for matching.
//
// Gives exactly the result of matchMessage (match_rule.hpp) for the same entries and fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screening/finding.hpp"

namespace jarvok {

class StopMatcher {
 public:
  explicit StopMatcher(const std::vector<std::string>& searchTexts);
  // The fields as decoded (not folded); `text` is the stripped body text.
  std::optional<Finding> match(std::string_view toAddress, std::string_view title,
                               std::string_view text) const;

 private:
  std::vector<std::string> searchTexts_;
};

}  // namespace jarvok
