/*
 * Two checks that tests run on the output of a finished run; both hand back what they found and
 * leave the verdict to the caller. One scans a report's text line by line for the message numbers
 * of its entries. The other walks an index and a model of it record by record, sorts each record
 * into held or not held, and gathers what is wrong as lines of text. They share no state.
 */
#include "support/index_check.hpp"

#include <cstdlib>
#include <string_view>

#include "msgbase/index_record.hpp"

namespace jarvok::testing {

using namespace index_layout;

namespace {
constexpr std::size_t kRecord = kIndexRecordLength;
}  // namespace

std::vector<int> reportedNumbers(std::string_view report) {
  constexpr std::string_view kStart = "Received from ";
  constexpr std::string_view kBefore = " as Msg.# ";
  constexpr std::string_view kAfter = " Held by ";
  std::vector<int> numbers;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    const std::string_view line = report.substr(0, end);
    // The view moves past this line before the tests below, so each continue goes on with the next
    // line. A last line without "\r\n" takes all that is left.
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 2);
    if (!line.starts_with(kStart)) continue;
    const std::size_t at = line.find(kBefore);
    if (at == std::string_view::npos) continue;
    const std::size_t digits = at + kBefore.size();
    const std::size_t after = line.find(kAfter, digits);
    if (after == std::string_view::npos) continue;  // an entry cut short
    numbers.push_back(std::atoi(std::string(line.substr(digits, after - digits)).c_str()));
  }
  return numbers;
}

IndexCheck checkAgainstModel(const std::string& index, const std::string& model,
                             const std::set<int>& hits) {
  IndexCheck check;
  // Both strings are read at the same offsets below, so a difference in length ends the check with
  // held still empty.
  if (index.size() != model.size()) {
    check.problems.push_back("index length " + std::to_string(index.size()) + ", host wrote " +
                             std::to_string(model.size()));
    return check;
  }
  for (std::size_t base = kRecord; base + kRecord <= index.size(); base += kRecord) {
    const auto byte = [&](const std::string& s, std::size_t k) {
      return static_cast<unsigned char>(s[base + k]);
    };
    // The low byte comes first: 0x2C then 0x01 gives 0x012C, message 300. The number is taken from
    // the model, so a damaged index can't change it.
    const int number = byte(model, kNumberOffset) | (byte(model, kNumberOffset + 1) << 8);
    const std::string name = "message " + std::to_string(number);
    for (std::size_t k = 0; k < kRecord; ++k) {
      if (k != kStatusOffset && k != kHoldMarkerOffset && byte(index, k) != byte(model, k)) {
        check.problems.push_back(name + ": byte " + std::to_string(k) + " changed");
        // One changed byte is enough to report a record.
        break;
      }
    }
    const bool held = byte(index, kStatusOffset) != byte(model, kStatusOffset) ||
                      byte(index, kHoldMarkerOffset) != byte(model, kHoldMarkerOffset);
    if (!held) {
      if (hits.count(number) != 0) check.problems.push_back(name + ": a hit not held");
      continue;
    }
    check.held.insert(number);
    if (hits.count(number) == 0) check.problems.push_back(name + ": held without a hit");
    // The sum is an int, so a model status of 255 asks for 256, which no byte equals: a status
    // that wrapped to 0 is reported.
    if (byte(index, kStatusOffset) != byte(model, kStatusOffset) + 1 ||
        byte(index, kHoldMarkerOffset) != kHoldMarker) {
      check.problems.push_back(name + ": not held by exactly status + 1 and the marker");
    }
  }
  return check;
}

}  // namespace jarvok::testing
