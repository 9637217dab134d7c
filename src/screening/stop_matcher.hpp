// The stop strings, prepared once per run for matching.
//
// Gives exactly the result of matchMessage (match_rule.hpp) for the same entries and fields, but
// reads each field once for all entries together: the folded search texts are compiled into one
// deterministic automaton (Aho-Corasick, with every failure transition resolved in advance) over
// byte classes, whose states know the lowest entry that ends at them. Letter case is folded by
// the transitions (a-z as A-Z, every other byte as it is), so the fields are never copied, and
// match() allocates nothing. One matcher serves the texts of one run, one at a time.
//
// A long text is first looked at with a filter where one pays, and the automaton reads only the
// windows around its candidates, started from its root where a window does not join the one
// before: every occurrence lies wholly in a window, and the automaton started at or before an
// occurrence's first byte finds it, so the result is the same. The filter is chosen by the stop
// strings: the bucket filter (bucket_filter.hpp) where its vector kernel runs and its anchors are
// rare (short and long stop lists alike), else the pair filter (pair_filter.hpp) where its anchors
// are rare, else none. Where the candidates come thick in a text, the rest of it is read in lanes;
// where they come thick over the texts of a run (a broad stop list over mail full of its strings),
// the filter is left off for the rest of the run. The gram filter (gram_filter.hpp) is kept for
// comparison: it needs few instructions, but its table reads (vector gathers) make it slower than
// the automaton alone on the processors measured, so a run does not use it (Reading::gramFilter).
//
// Stop strings too large for the automaton's table (far beyond any real stop list) are matched
// entry by entry with matchMessage instead; the result is the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screening/bucket_filter.hpp"
#include "screening/finding.hpp"
#include "screening/gram_filter.hpp"
#include "screening/pair_filter.hpp"

namespace jarvok {

class StopMatcher {
 public:
  // How texts are read; all give the same result (the choice is for tests and benchmarks).
  enum class Reading {
    best,                // the bucket filter, else the pair filter, with the vector kernels, where
                         // one pays
    vectorFilter,        // the pair filter wherever it is usable, the vector kernel if there is one
    portableFilter,      // the pair filter wherever it is usable, one place at a time
    automatonOnly,       // every byte through the automaton
    gramFilter,          // the gram filter wherever it is usable, the vector kernel if there is one
    portableGramFilter,  // the gram filter wherever it is usable, one place at a time
    bucketFilter,        // the bucket filter wherever it is usable, the vector kernel if any
    portableBucketFilter,  // the bucket filter wherever it is usable, one place at a time
  };

  // `searchTexts` are the entries' search texts in stop list order (not yet folded); entry i is
  // searchTexts[i - 1]. Empty search texts never match. The matcher keeps its own copy, which a
  // finding's search text views.
  explicit StopMatcher(const std::vector<std::string>& searchTexts,
                       Reading reading = Reading::best);
  // The fields as decoded (not folded); `text` is the stripped body text.
  std::optional<Finding> match(std::string_view toAddress, std::string_view title,
                               std::string_view text) const;
  // False when the stop strings were matched entry by entry (see above).
  bool usesAutomaton() const { return automaton_; }
  // True when long texts are looked at with a filter first; with the gram filter.
  bool usesFilter() const { return automaton_ && filter_ != TextFilter::none; }
  bool usesGramFilter() const { return automaton_ && filter_ == TextFilter::grams; }
  bool usesBucketFilter() const { return automaton_ && filter_ == TextFilter::buckets; }
  // True when the filter was left off for the texts to come, as its candidates came too thick in
  // the texts so far (see tally_ below); for tests.
  bool filterLeftOff() const { return tally_.off; }

 private:
  // The lowest entry that ends anywhere in a field, and the 0-based index of the byte at which
  // it first ends.
  struct Scan {
    std::uint32_t entry;
    std::size_t end;
  };
  Scan scan(std::string_view field) const;
  // What a scan through a filter met: the bytes the filter looked at, the candidates it gave.
  struct FilterUse {
    std::size_t bytes = 0;
    std::size_t candidates = 0;
  };
  // As scan, through the windows of a filter's candidates; sets `use`.
  template <typename Filter>
  Scan scanFiltered(const Filter& filter, std::string_view field, FilterUse& use) const;
  // As scan, but reads the field in several lanes at once (for long fields).
  Scan scanInLanes(std::string_view field) const;
  // The text: through the filter where there is one and the text is long enough, else in lanes.
  Scan scanText(std::string_view text) const;
  // Counts a text read through the filter (above), and leaves the filter off where it did not pay.
  void tallyFilter(const FilterUse& use, std::size_t window) const;
  bool build(const std::vector<std::string>& searchTexts);
  Finding finding(Place place, std::uint32_t entry, int textPosition) const;

  bool automaton_ = false;
  std::array<std::uint8_t, 256> classOf_{};  // byte -> column; a-z share A-Z's columns
  std::uint32_t rowWidth_ = 1;  // the byte classes, then one column with the state's entry
  // A power of two: rows from here on belong to states at which an entry ends.
  std::uint32_t firstOutput_ = 1;
  std::vector<std::uint32_t> table_;      // row by row; a transition is the target's row offset
  std::vector<std::size_t> entryLength_;  // by entry, 1-based
  std::uint32_t lowestEntry_ = 0;         // the first entry that can match; 0 when none can
  std::size_t longestEntry_ = 0;
  std::vector<std::string> searchTexts_;  // as given: for the findings and entry by entry
  // The filter long texts are looked at with first, if any.
  enum class TextFilter { none, pairs, grams, buckets };
  PairFilter pairs_;
  GramFilter grams_;
  BucketFilter buckets_;
  TextFilter filter_ = TextFilter::none;
  // The texts read through the filter lately and the candidates it gave in them. Where its
  // candidates come too thick in the texts of a run (a broad stop list over mail that is full of
  // its strings), the filter is left off for the rest of the run; the findings are the same
  // either way.
  struct FilterTally {
    std::size_t bytes = 0;
    std::size_t candidates = 0;
    bool off = false;
  };
  mutable FilterTally tally_;
};

}  // namespace jarvok
