// Checks of an index and a report after runs: the index is the host's file with exactly the hits
// held, and which messages a report names.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok::testing {

// The message numbers of the report's entries ("Received from ... as Msg.# N Held by ..."), in
// the order of the entries; an entry cut short (a run killed while writing it) is not counted.
std::vector<int> reportedNumbers(std::string_view report);

// What a check of the final index found.
struct IndexCheck {
  std::vector<std::string> problems;
  std::set<int> held;  // numbers of the messages held
};
// Compares the index with the model: the same length, every record the same except that each
// message with a hit is held once (status + 1, marker 0xC6) and no other is changed at all.
IndexCheck checkAgainstModel(const std::string& index, const std::string& model,
                             const std::set<int>& hits);

}  // namespace jarvok::testing
