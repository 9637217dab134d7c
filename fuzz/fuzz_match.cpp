// The one-pass matcher against the entry-by-entry rule (screening/match_rule.hpp): for any stop
// strings and any To address, subject and text, both give the same finding or none.
//
// Input: a flag byte, then parts cut at each byte 0xFF: the stop strings, then the To address,
// the subject and the text (the last three parts). Flag bit 0 maps every byte onto a small
// alphabet of letters in both cases, so that strings overlap and hit often; bit 1 passes each stop
// string through the stop list's own search-text rule first, as a run does; bits 2 and 3 pick the
// filter a second matcher reads the text through.
#include <array>
#include <string>
#include <vector>

#include "config/stop_list.hpp"
#include "fuzz_support.hpp"
#include "screening/match_rule.hpp"
#include "screening/stop_matcher.hpp"

using namespace jarvok;

namespace {

std::vector<std::string> partsOf(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    const auto cut = input.find('\xFF');
    parts.emplace_back(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  return parts;
}

void toSmallAlphabet(std::string& bytes) {
  static constexpr char kAlphabet[] = {'a', 'A', 'b', 'B', 'c', '%', ' ', '\xE1'};
  for (char& c : bytes) c = kAlphabet[static_cast<unsigned char>(c) % sizeof kAlphabet];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> parts = partsOf(fuzz::asBytes(data + 1, size - 1));
  if ((data[0] & 1) != 0) {
    for (std::string& part : parts) toSmallAlphabet(part);
  }
  while (parts.size() < 3) parts.emplace_back();
  const std::string text = std::move(parts.back());
  parts.pop_back();
  const std::string title = std::move(parts.back());
  parts.pop_back();
  const std::string toAddress = std::move(parts.back());
  parts.pop_back();
  if ((data[0] & 2) != 0) {
    for (std::string& entry : parts) entry = removePercentPadding(entry);
  }

  const StopMatcher matcher(parts);
  fuzz::require(matcher.match(toAddress, title, text) ==
                matchMessage(parts, toAddress, title, text));
  // One matcher serves every message of a run: a second message, the fields turned round.
  fuzz::require(matcher.match(text, toAddress, title) ==
                matchMessage(parts, text, toAddress, title));
  // A filter wherever it is usable, also where a run would not choose it: flag bits 2 and 3 pick
  // the gram filter, the bucket filter with either kernel, or the pair filter's portable kernel.
  constexpr std::array<StopMatcher::Reading, 4> kFiltered = {
      StopMatcher::Reading::gramFilter, StopMatcher::Reading::bucketFilter,
      StopMatcher::Reading::portableBucketFilter, StopMatcher::Reading::portableFilter};
  const StopMatcher filtered(parts, kFiltered[(data[0] >> 2) & 3]);
  fuzz::require(filtered.match(toAddress, title, text) ==
                matchMessage(parts, toAddress, title, text));
  return 0;
}
