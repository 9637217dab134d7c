// The pair filter: a fast first look at a text for the places where a stop string may occur.
//
// Every stop string of two bytes or more gets one anchor, a pair of adjacent bytes of its folded
// search text (chosen to be rare in mail text); a one-byte string is its own anchor. A place p of a
// text is a candidate when the folded bytes at p and p + 1 are an anchor pair, or the folded byte
// at p is a one-byte anchor. Every occurrence of every stop string then holds a candidate: the
// place of its anchor. So an occurrence that ends at byte e starts at or after candidate p -
// reachBack() and ends before p + reachAhead(), and the automaton need only read those windows.
//
// Letter case is folded as the matcher folds it (a-z as A-Z, every other byte as it is). The
// filter is a superset test: it may give places where nothing occurs, never misses one.
//
// The candidates are found 16 places at a time with vector instructions where the processor has
// them (SSSE3 on x86-64, tested when the filter is made), else one place at a time with the same
// result. A filter is usable when every string has an anchor of bytes 0 to 127; it pays only
// when its anchors are rare in mail text, as a filter that passes many places is slower than
// the automaton alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok {

// The rough share in mail text of a folded byte, and of a pair of adjacent folded bytes: only
// good enough to tell common bytes and pairs from rare ones (for choosing anchors).
double mailTextShare(unsigned char byte);
double mailTextShare(unsigned char first, unsigned char second);

// For the filters' choice of anchors: the non-empty search texts, folded as the matcher folds them
// (a-z as A-Z), in order; and the indexes of `texts` from the shortest to the longest (equals in
// order).
std::vector<std::string> foldedStopStrings(const std::vector<std::string>& searchTexts);
std::vector<std::size_t> shortestFirst(const std::vector<std::string>& texts);

class PairFilter {
 public:
  // How candidates are found: the fastest way this processor has, or one place at a time.
  enum class Kernel { best, portable };

  // `searchTexts` as for the stop matcher (not yet folded; empty ones are passed over).
  explicit PairFilter(const std::vector<std::string>& searchTexts, Kernel kernel = Kernel::best);

  // False when some string has no anchor of bytes 0 to 127, or there are no stop strings.
  bool usable() const { return usable_; }
  // True when the filter is usable and its estimated share of places passed is small.
  bool pays() const;
  // True when candidates are found with vector instructions.
  bool vectorised() const { return vector_; }
  // The most bytes an occurrence starts before its anchor's place, and the most bytes from the
  // anchor's place to the end of an occurrence, counting the last byte.
  std::size_t reachBack() const { return reachBack_; }
  std::size_t reachAhead() const { return reachAhead_; }

  // The first candidate at or after `from`, or text.size() when there is none. Only for a usable
  // filter.
  std::size_t next(std::string_view text, std::size_t from) const;

  // The anchor places of one folded search text: where in it its anchor lies (0 for a one-byte
  // string); for tests.
  std::size_t anchorOf(std::size_t entry) const { return anchorAt_.at(entry); }

 private:
  bool choose(const std::vector<std::string>& folded);
  bool isCandidate(const unsigned char* bytes, std::size_t at, std::size_t size) const;
  std::size_t nextPortable(std::string_view text, std::size_t from) const;
  std::size_t nextVector(std::string_view text, std::size_t from) const;

  std::vector<std::size_t> anchorAt_;  // by non-empty search text, in order
  bool usable_ = false;
  bool vector_ = false;
  std::size_t reachBack_ = 0;
  std::size_t reachAhead_ = 0;
  double passRate_ = 1;
  // Exact tests: pairs_ has bit (first << 8 | second) set for every anchor pair; singles_ bit b
  // for every one-byte anchor b (folded bytes).
  std::vector<std::uint64_t> pairs_;
  std::array<std::uint64_t, 4> singles_{};
  bool anySingle_ = false;
  // The vector test, by byte sets of at most bytes 0-127: a byte b is in a set when row[b & 15]
  // has bit (b >> 4) set. First bytes of anchor pairs, second bytes, one-byte anchors.
  std::array<std::uint8_t, 16> firstRows_{};
  std::array<std::uint8_t, 16> secondRows_{};
  std::array<std::uint8_t, 16> singleRows_{};
};

}  // namespace jarvok
