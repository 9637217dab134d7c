// Placeholder until the module is built.
#include "screening/match_rule.hpp"
namespace jarvok {
std::optional<Finding> matchMessage(const std::vector<std::string>&, std::string_view, std::string_view, std::string_view) { return std::nullopt; }
}  // namespace jarvok
