// The gram filter: a fast first look at a text for the places where one of many stop strings may
// occur.
//
// Every stop string gets one anchor, a gram of its search text: four adjacent bytes chosen to be
// rare in mail text (a string of three bytes: those three, then any byte). The anchors are hashed
// into a table of 65,536 bits (8 KB, so it stays in the first-level cache). A place p of a text
// is a candidate when the four bytes from p, each with bit 5 cleared, hash to a set bit (or, when
// some string has three bytes, p is one of the last three places). Clearing bit 5 folds a-z as A-Z
// as the matcher does, and also puts together some bytes the matcher tells apart (such as NUL and
// blank): the filter is a superset test and may give places where nothing occurs, never misses one.
// Every occurrence of every stop string holds a candidate, the place of its anchor; so an
// occurrence starts at or after candidate p - reachBack() and ends before p + reachAhead(), and the
// automaton need only read those windows.
//
// Candidates are found 32 places at a time with AVX2 (the table read by gathers) where the
// processor has it (tested when the filter is made), else one place at a time with the same
// result. Unlike the pair filter, the test does not weaken as strings are added: each adds one
// bit of 65,536 (a string of three bytes 128), so it stays selective for long stop lists too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok {

class GramFilter {
 public:
  enum class Kernel { best, portable };

  // `searchTexts` as for the stop matcher (not yet folded; empty ones are passed over).
  explicit GramFilter(const std::vector<std::string>& searchTexts, Kernel kernel = Kernel::best);

  // False when some string is shorter than three bytes, or there are no stop strings.
  bool usable() const { return usable_; }
  bool vectorised() const { return vector_; }
  // As for the pair filter: the most bytes an occurrence starts before its anchor's place, and
  // the most bytes from the anchor's place to the end of an occurrence, counting the last byte.
  std::size_t reachBack() const { return reachBack_; }
  std::size_t reachAhead() const { return reachAhead_; }
  // The first candidate at or after `from`, or text.size() when there is none. Only for a usable
  // filter.
  std::size_t next(std::string_view text, std::size_t from) const;
  // The estimated share of the places of mail text passed (0 to 1).
  double estimatedPassRate() const { return passRate_; }
  // Where in its folded search text the anchor of the entry-th non-empty string lies; for tests.
  std::size_t anchorOf(std::size_t entry) const { return anchorAt_.at(entry); }

 private:
  void add(std::uint32_t gram);
  bool has(std::uint32_t gram) const;
  std::size_t nextPortable(std::string_view text, std::size_t from) const;
  std::size_t nextVector(std::string_view text, std::size_t from) const;

  std::vector<std::uint32_t> bits_;  // 65,536 bits, by hash of a gram
  std::vector<std::size_t> anchorAt_;
  bool anyShort_ = false;  // some string has three bytes
  bool usable_ = false;
  bool vector_ = false;
  std::size_t reachBack_ = 0;
  std::size_t reachAhead_ = 0;
  double passRate_ = 1;
};

}  // namespace jarvok
