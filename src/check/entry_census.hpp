// What each stop list entry does over the screened messages: how many it matches anywhere, how
// many it is the entry that holds, and which entries can never be the one that holds.
//
// `EntryScanner` finds every entry that occurs in a message's fields in one reading of each
// field (an Aho-Corasick automaton whose states know every entry ending at them, letter case
// folded as the matcher folds it), so the cost of a message does not grow with the number of
// entries that match. A long text is first looked at with the stop matcher's pair filter
// (pair_filter.hpp) where it pays, and the automaton reads only the windows around its
// candidates, as the stop matcher does: every occurrence lies wholly in a window. Otherwise a
// long text is cut into pieces read side by side, each from the automaton's root a longest
// entry's length before its piece, so that every occurrence lies wholly in what one lane reads
// (an occurrence a lane sees twice counts once). An entry counts
// once per message however often, and in however many places, it occurs. The entry that holds is
// not worked out here: it is the run's own decision (the stop matcher's finding), handed in by the
// caller, so the census can never disagree with what a run holds.
//
// Entries are numbered from 1 as in the stop list; entries past `listEntries` are the --string
// candidates, which hold nothing today: for each of them the census counts the messages it would
// add, those it matches where no entry of the list matches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/health_check.hpp"
#include "config/stop_list.hpp"
#include "screening/pair_filter.hpp"

namespace jarvok {

class EntryScanner {
 public:
  // `searchTexts` as for the stop matcher (not yet folded); empty ones never match. Without
  // `mayFilter` long texts are always read in lanes (the result is the same; for tests).
  explicit EntryScanner(const std::vector<std::string>& searchTexts, bool mayFilter = true);
  // Sets `matched` to the entries (1-based, ascending, each once) that occur in any of the
  // fields; `matched` keeps its room from message to message.
  void scan(std::string_view toAddress, std::string_view title, std::string_view text,
            std::vector<std::uint32_t>& matched);
  // True when long texts are looked at with the pair filter first (for tests).
  bool usesFilter() const { return filterOn_; }

 private:
  void scanField(std::string_view field);
  void scanWindows(std::string_view field);
  void scanInLanes(std::string_view field);
  // One byte: the automaton's next cell, and the entries ending there.
  void step(std::uint32_t& cell, char byte) {
    cell = next_[(cell >> 1) + classOf_[static_cast<unsigned char>(byte)]];
    if ((cell & 1U) != 0) [[unlikely]] {
      noteEntriesAt(cell);
    }
  }
  void noteEntriesAt(std::uint32_t cell);

  std::array<std::uint8_t, 256> classOf_{};
  std::uint32_t classes_ = 1;
  // Row by row, a row per state and a cell per byte class: the target state's row offset,
  // shifted left by one, with the low bit set when an entry ends at the target.
  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> outBegin_;  // state -> first of its entries in outputs_
  std::vector<std::uint32_t> outputs_;   // every entry ending at a state, state by state
  std::vector<std::uint32_t> seenIn_;    // entry -> the message it was last seen in
  std::uint32_t message_ = 0;            // the message being scanned, counted from 1
  std::vector<std::uint32_t>* matched_ = nullptr;
  std::size_t longestEntry_ = 0;
  PairFilter filter_;
  bool filterOn_ = false;
};

// One entry's figures.
struct EntryFigures {
  int matches = 0;                // messages it occurs in
  int holds = 0;                  // messages it is the entry that holds (list entries only)
  int adds = 0;                   // candidates only: messages it matches where no list entry does
  std::optional<int> newestHeld;  // the first message it holds in walk order (newest first)
  std::optional<int> oldestHeld;  // the last
  // The earlier list entries that matched every message this one matched, as bits.
  std::vector<std::uint64_t> alwaysWith;
};

class EntryCensus {
 public:
  // `entries` in all, the first `listEntries` of them the stop list's.
  EntryCensus(std::size_t entries, std::size_t listEntries);

  // One screened message: the entries it matches (as EntryScanner gives them) and the entry
  // that holds it, 0 for none; `number` is its message number.
  void add(const std::vector<std::uint32_t>& matched, int holdingEntry, int number);

  int screened() const { return screened_; }
  std::size_t listEntries() const { return listEntries_; }
  const std::vector<EntryFigures>& figures() const { return figures_; }  // entry i at i - 1
  // The lowest earlier list entry that matched every message `entry` matched, or 0.
  int alwaysWithEarlier(int entry) const;

 private:
  std::size_t listEntries_;
  int screened_ = 0;
  std::vector<EntryFigures> figures_;
  std::vector<std::uint64_t> messageBits_;
};

// The fewest screened messages on which the census's warnings are given: over a handful of new
// messages a share or an entry that happened to meet another says nothing about the list.
inline constexpr int kFewestScreenedForCensus = 20;

// The warnings of the census, for the stop list's entries in list order: an entry holding more
// than `maxSharePercent` of the screened messages (entry-holds-too-much), and an entry that
// matches but never holds (entry-shadowed), naming the earlier entry that matched wherever it
// did. None when fewer than kFewestScreenedForCensus messages were screened. An entry whose
// search text contains an earlier one's is left to the static warning of checkEntryTexts.
void checkEntryCensus(const EntryCensus& census, const StopList& list, int maxSharePercent,
                      std::vector<HealthWarning>& warnings);

// The warnings that need no message: an entry whose search text is blanks alone or a single
// byte, which holds (nearly) every message (entry-holds-nearly-all); an entry whose search text
// contains an earlier entry's, or is contained in it, letter case aside (entry-contains).
void checkEntryTexts(const StopList& list, std::vector<HealthWarning>& warnings);

}  // namespace jarvok
