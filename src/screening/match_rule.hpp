// The matching rule, entry by entry: the reference the fast matcher is held to.
//
// The first entry in stop list order that occurs anywhere wins; for that entry the To address is
// tried before the subject, and the subject before the text. The test is a plain byte substring
// test after folding both sides to upper case; entries with an empty search text never match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screening/finding.hpp"

namespace jarvok {

// `searchTexts` are the entries' search texts in stop list order (not yet folded); the fields are
// as decoded (not yet folded). A finding's search text is a view of `searchTexts`.
std::optional<Finding> matchMessage(const std::vector<std::string>& searchTexts,
                                    std::string_view toAddress, std::string_view title,
                                    std::string_view text);

}  // namespace jarvok
