// The stop list load -> rewrite -> load round trip over arbitrary file bytes: every item comes
// back as it was, and the high-water mark as its number text.
#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "config/stop_list.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

namespace {

std::vector<std::string> itemsOf(const StopList& list) {
  std::vector<std::string> items(list.rawTexts.begin(), list.rawTexts.end());
  items.insert(items.end(), list.extraItems.begin(), list.extraItems.end());
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeBytes("STOPLIST.CFG", fuzz::asBytes(data, size));
  fuzz::Files files;
  StopList first;
  try {
    first = loadStopList(files.table, "STOPLIST.CFG");
  } catch (const Failure&) {
    return 0;  // an empty or unreadable list is refused; nothing to round-trip
  }
  fuzz::require(first.entryCount <= kMaxScreenedEntries);
  fuzz::require(first.rawTexts.size() == static_cast<std::size_t>(first.entryCount));
  rewriteStopList(files.table, "STOPLIST.CFG", first, first.highWaterMark);
  const StopList second = loadStopList(files.table, "STOPLIST.CFG");
  fuzz::require(itemsOf(second) == itemsOf(first));
  fuzz::require(second.searchTexts == first.searchTexts);
  fuzz::require(second.highWaterMark == scanNumber(numberText(first.highWaterMark)).value);
  return 0;
}
