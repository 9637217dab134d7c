// The entry census.
#include "check/entry_census.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "base/text.hpp"
#include "screening/hold_line.hpp"

namespace jarvok {

namespace {

// Only the ASCII letters a to z change. Bytes above 127 stay as they are, so an accented letter in
// one case does not match its other case.
constexpr unsigned char folded(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

constexpr std::size_t kBitsPerWord = 64;
// The shortest text looked at with the pair filter first, and when its candidates count as too
// thick to pay: the stop matcher's figures.
constexpr std::size_t kShortestFiltered = 64;
constexpr std::size_t kFewestBytesPerCandidate = 24;
constexpr std::size_t kFilterTrial = 256;
// Lanes read side by side by scanInLanes, and the shortest piece worth it.
constexpr std::size_t kLanes = 4;
constexpr std::size_t kShortestLane = 32;

// Rounds up to whole words: 71 bits give (71 + 63) / 64 = 2 words, 64 bits give 1, and 0 bits give
// 0.
std::size_t wordsFor(std::size_t bits) {
  return (bits + kBitsPerWord - 1) / kBitsPerWord;
}

// There is no range check, so the caller must have sized `bits` with wordsFor for the highest bit
// it will set. Bit 68 goes to word 1 as bit 4.
void setBit(std::vector<std::uint64_t>& bits, std::size_t bit) {
  bits[bit / kBitsPerWord] |= std::uint64_t{1} << (bit % kBitsPerWord);
}

// `entry` counts from 1 as in the reports, hence the step back by one for the index. An entry of 0
// would wrap round to a huge index, so callers must hand in a real entry number.
std::string entryName(const StopList& list, int entry) {
  return "stop list entry " + std::to_string(entry) + " " +
         quotedText(list.rawTexts[static_cast<std::size_t>(entry - 1)]);
}

// "51.6 %" of `part` in `whole`, one decimal.
std::string percentText(int part, int whole) {
  // The longest text a share of the whole can give is "100.0 %", seven characters and the closing
  // null, which leaves room to spare. snprintf would cut a longer one short rather than write past
  // the array.
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%",
                whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole);
  return text;
}

// "1 message", "5 messages".
std::string messagesText(int count) {
  return std::to_string(count) + (count == 1 ? " message" : " messages");
}

// A single byte counts whatever it is, a letter as much as a blank. An empty text does not count,
// since the scanner skips empty entries and they match no message.
bool holdsNearlyAll(std::string_view searchText) {
  if (searchText.size() == 1) return true;
  return !searchText.empty() && searchText.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// The trie over the byte classes of the folded texts, then its failure links breadth first; a
// state's entries are its own followed by its failure state's, so every entry ending at a byte
// is found at that byte's state without following any link while scanning.
EntryScanner::EntryScanner(const std::vector<std::string>& searchTexts, bool mayFilter)
    : filter_(searchTexts) {
  filterOn_ = mayFilter && filter_.usable() && filter_.pays() && filter_.vectorised();
  // Bytes share a row's cells by class: each folded byte that occurs in an entry gets a class of
  // its own, and all the others share class 0. Since a to z are never marked here, at most 230
  // bytes are, so the highest class is 230 and fits the uint8_t of `classOf_`.
  std::array<bool, 256> used{};
  for (const std::string& text : searchTexts) {
    for (const char c : text) used[folded(static_cast<unsigned char>(c))] = true;
  }
  for (std::size_t b = 0; b < used.size(); ++b) {
    if (used[b]) classOf_[b] = static_cast<std::uint8_t>(classes_++);
  }
  // Gives each small letter the class of its capital, which is all the case folding the scan
  // needs: neither the texts nor the entries are rewritten. It must come after the capitals have
  // their classes.
  for (std::size_t b = 'a'; b <= 'z'; ++b) classOf_[b] = classOf_[b - ('a' - 'A')];

  // `own` starts with the root, state 0. While the trie is built, a 0 in `next_` therefore means
  // that there is no child yet, as no edge of a trie leads back to its root.
  std::vector<std::vector<std::uint32_t>> own(1);
  next_.assign(classes_, 0);
  for (std::size_t i = 0; i < searchTexts.size(); ++i) {
    if (searchTexts[i].empty()) continue;
    std::uint32_t state = 0;
    for (const char c : searchTexts[i]) {
      // An index, not a reference, because the resize below may move `next_`. Entries that differ
      // in letter case alone walk the same cells and end at the same state, so "HAM" and "ham"
      // leave both their numbers there.
      const std::size_t cell = state * classes_ + classOf_[static_cast<unsigned char>(c)];
      if (next_[cell] == 0) {
        next_[cell] = static_cast<std::uint32_t>(own.size());
        own.emplace_back();
        next_.resize(own.size() * classes_, 0);
      }
      state = next_[cell];
    }
    own[state].push_back(static_cast<std::uint32_t>(i + 1));
    longestEntry_ = std::max(longestEntry_, searchTexts[i].size());
  }

  const std::size_t states = own.size();
  std::vector<std::uint32_t> failure(states, 0);
  std::vector<std::uint32_t> order{0};
  std::vector<std::vector<std::uint32_t>> all(states);
  // `order` grows while it is walked, which makes this a breadth-first walk. A failure state is
  // always nearer the root than its state, so its row is already filled in and its list in `all`
  // complete when they are read here. With HE and SHE as entries, the state for SHE takes over the
  // list of the state for HE and so reports both.
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t u = order[k];
    all[u] = own[u];
    if (u != 0) all[u].insert(all[u].end(), all[failure[u]].begin(), all[failure[u]].end());
    for (std::uint32_t c = 0; c < classes_; ++c) {
      const std::uint32_t v = next_[u * classes_ + c];
      // The root's children must fail to the root. Without the test for state 0, the root's own
      // cell would be read, and each child would become its own failure state.
      const std::uint32_t viaFailure = u == 0 ? 0 : next_[failure[u] * classes_ + c];
      if (v != 0) {
        failure[v] = viaFailure;
        order.push_back(v);
      } else {
        // A missing edge takes the failure state's target, so the scan needs one lookup per byte
        // and no way back. After SHE, an R leads straight on to HER if HERS is an entry. For class
        // 0 the target works out as the root from every state.
        next_[u * classes_ + c] = viaFailure;
      }
    }
  }
  outBegin_.reserve(states + 1);
  for (std::size_t u = 0; u < states; ++u) {
    outBegin_.push_back(static_cast<std::uint32_t>(outputs_.size()));
    outputs_.insert(outputs_.end(), all[u].begin(), all[u].end());
  }
  // The closing offset lets the last state find the end of its entries at `state + 1` like the
  // others.
  outBegin_.push_back(static_cast<std::uint32_t>(outputs_.size()));
  // Slot 0 stays unused, as entries count from 1. The zeros mean "seen in no message": scan raises
  // `message_` before it reads anything, so the first message is number 1.
  seenIn_.assign(searchTexts.size() + 1, 0);
  // From target states to the cells the scan reads.
  for (std::uint32_t& cell : next_) {
    // Here the cell still holds a plain state number, and it must be read before the next line
    // overwrites it. With 6 classes, state 3 with an entry ending there becomes (3 * 6) << 1 | 1 =
    // 37, and the scan gets the row offset 18 back by 37 >> 1. The root stays 0, so a chain can
    // start from cell 0.
    const bool ends = outBegin_[cell] != outBegin_[cell + 1];
    cell = (cell * classes_) << 1 | (ends ? 1U : 0U);
  }
}

void EntryScanner::scan(std::string_view toAddress, std::string_view title, std::string_view text,
                        std::vector<std::uint32_t>& matched) {
  matched.clear();
  matched_ = &matched;
  // A new number makes all marks in `seenIn_` stale at once, so nothing has to be cleared between
  // messages. The scanner changes with each scan, and one object cannot serve two scans at the
  // same time.
  ++message_;
  // Each field starts again from the root, so an entry cannot match across the end of one field
  // and the start of the next. The marks are shared by the three fields, which is why an entry
  // found in two of them is noted once.
  scanField(toAddress);
  scanField(title);
  if (filterOn_ && text.size() >= kShortestFiltered) {
    scanWindows(text);
  } else {
    scanInLanes(text);
  }
  // Entries arrive in the order in which their occurrences end. EntryCensus::add needs them
  // ascending, as it takes the first one for the lowest.
  std::sort(matched.begin(), matched.end());
  matched_ = nullptr;
}

// Undoes the packing of the cell: 37 with 6 classes is 18 / 6 = state 3. It appends through
// `matched_`, which is set only while scan runs.
void EntryScanner::noteEntriesAt(std::uint32_t cell) {
  const std::uint32_t state = (cell >> 1) / classes_;
  for (std::uint32_t k = outBegin_[state]; k < outBegin_[state + 1]; ++k) {
    const std::uint32_t entry = outputs_[k];
    if (seenIn_[entry] == message_) continue;
    seenIn_[entry] = message_;
    matched_->push_back(entry);
  }
}

void EntryScanner::scanField(std::string_view field) {
  std::uint32_t cell = 0;
  for (const char c : field) step(cell, c);
}

// Lane j reads from its piece's start less the lead (lane 0 from the text's start) for the same
// number of bytes, so the lanes' reads are independent chains the processor runs side by side;
// the last lane then reads the bytes left over.
void EntryScanner::scanInLanes(std::string_view field) {
  // An occurrence that ends in a lane's piece can start at most the longest entry less one byte
  // before it, so that much lead is enough.
  const std::size_t lead = longestEntry_ == 0 ? 0 : longestEntry_ - 1;
  const std::size_t piece = field.size() / kLanes;
  // The lower bound also keeps lane 1 from starting before the text. With 900 bytes and a longest
  // entry of 5, the lead is 4 and the piece 225: the lanes read bytes 0 to 228, 221 to 449, 446 to
  // 674 and 671 to 899.
  if (piece < std::max(kShortestLane, 2 * lead)) return scanField(field);
  const char* bytes = field.data();
  const char* p0 = bytes;
  const char* p1 = bytes + piece - lead;
  const char* p2 = p1 + piece;
  const char* p3 = p2 + piece;
  std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  const std::uint32_t* next = next_.data();
  const std::uint8_t* classOf = classOf_.data();
  for (std::size_t i = 0; i < piece + lead; ++i) {
    c0 = next[(c0 >> 1) + classOf[static_cast<unsigned char>(p0[i])]];
    c1 = next[(c1 >> 1) + classOf[static_cast<unsigned char>(p1[i])]];
    c2 = next[(c2 >> 1) + classOf[static_cast<unsigned char>(p2[i])]];
    c3 = next[(c3 >> 1) + classOf[static_cast<unsigned char>(p3[i])]];
    // One test covers the four lanes, since the low bits are joined first. The overlaps may report
    // an occurrence twice, which `seenIn_` absorbs.
    if (((c0 | c1 | c2 | c3) & 1U) != 0) [[unlikely]] {
      for (const std::uint32_t cell : {c0, c1, c2, c3}) {
        if ((cell & 1U) != 0) noteEntriesAt(cell);
      }
    }
  }
  // The lanes end at four times the piece, so at most three bytes are left. They go on from lane
  // 3's cell, not from the root, so that an entry running into them is still found.
  for (const char* p = p3 + piece + lead; p < bytes + field.size(); ++p) step(c3, *p);
}

// The automaton from its root at each candidate's window that starts past the bytes read, else
// on from where it stands; when candidates come too thick, on to the end (see StopMatcher).
void EntryScanner::scanWindows(std::string_view field) {
  const std::size_t back = filter_.reachBack();
  const std::size_t ahead = filter_.reachAhead();
  const std::size_t size = field.size();
  std::uint32_t cell = 0;
  std::size_t at = 0;
  std::size_t candidates = 0;
  for (std::size_t candidate = filter_.next(field, 0); candidate < size;) {
    // Stops at the text's start, where the unsigned subtraction would wrap.
    const std::size_t start = candidate > back ? candidate - back : 0;
    // A window that overlaps what has been read goes on with the current cell, so no byte is read
    // twice. Only a real gap sends the automaton back to the root.
    if (start > at) {
      cell = 0;
      at = start;
    }
    ++candidates;
    // The density is judged only past the first 256 bytes. At offset 480, 20 candidates give 20 *
    // 24 = 480 and are still thin, while 21 give 504 and the rest of the text is read without the
    // filter.
    const bool thick =
        candidate > kFilterTrial && candidates * kFewestBytesPerCandidate > candidate;
    const std::size_t reach = thick ? size : std::min(size, candidate + ahead);
    for (; at < reach; ++at) step(cell, field[at]);
    if (reach == size) break;
    // As the window was not cut short here, `reach - ahead` is the candidate itself, and the
    // search goes on one byte after it. A result of `size` or more ends the loop.
    candidate = filter_.next(field, reach - ahead + 1);
  }
}

EntryCensus::EntryCensus(std::size_t entries, std::size_t listEntries)
    : listEntries_(listEntries), figures_(entries), messageBits_(wordsFor(listEntries + 1), 0) {}

// `matched` must be ascending with each entry once: its first number alone tells whether any list
// entry matched, and a number given twice would be counted twice.
void EntryCensus::add(const std::vector<std::uint32_t>& matched, int holdingEntry, int number) {
  ++screened_;
  const bool listMatched = !matched.empty() && matched.front() <= listEntries_;
  for (const std::uint32_t entry : matched) {
    if (entry <= listEntries_) setBit(messageBits_, entry);
  }
  for (const std::uint32_t entry : matched) {
    EntryFigures& f = figures_[entry - 1];
    if (entry > listEntries_) {
      ++f.matches;
      if (!listMatched) ++f.adds;
      continue;
    }
    if (f.matches++ == 0) {
      // Only earlier entries can keep this one from holding.
      f.alwaysWith = messageBits_;
      // Clears the entry's own bit and the later ones. Later messages are joined by AND, which can
      // only remove bits, so they stay cleared.
      for (std::size_t bit = entry; bit < f.alwaysWith.size() * kBitsPerWord; ++bit) {
        f.alwaysWith[bit / kBitsPerWord] &= ~(std::uint64_t{1} << (bit % kBitsPerWord));
      }
    } else {
      for (std::size_t w = 0; w < f.alwaysWith.size(); ++w) f.alwaysWith[w] &= messageBits_[w];
    }
  }
  // Only the words of matched list entries were written, so zeroing those leaves `messageBits_`
  // empty for the next message.
  for (const std::uint32_t entry : matched) {
    if (entry <= listEntries_) messageBits_[entry / kBitsPerWord] = 0;
  }
  // With 0, or with a candidate as the holder, no hold is counted. What a candidate would add has
  // been counted above.
  if (holdingEntry < 1 || static_cast<std::size_t>(holdingEntry) > listEntries_) return;
  EntryFigures& holder = figures_[static_cast<std::size_t>(holdingEntry) - 1];
  ++holder.holds;
  // The first number given is kept and the last one overwrites, so newest and oldest come out
  // right only if messages are added from the newest to the oldest.
  if (!holder.newestHeld) holder.newestHeld = number;
  holder.oldestHeld = number;
}

// The first word with a bit set gives the lowest entry: bit 2 of word 1 is entry 66. An entry that
// has matched nothing has no words yet and gives 0.
int EntryCensus::alwaysWithEarlier(int entry) const {
  const std::vector<std::uint64_t>& bits = figures_[static_cast<std::size_t>(entry) - 1].alwaysWith;
  for (std::size_t w = 0; w < bits.size(); ++w) {
    if (bits[w] != 0) return static_cast<int>(w * kBitsPerWord) + std::countr_zero(bits[w]);
  }
  return 0;
}

void checkEntryCensus(const EntryCensus& census, const StopList& list, int maxSharePercent,
                      std::vector<HealthWarning>& warnings) {
  const int screened = census.screened();
  if (screened < kFewestScreenedForCensus) return;
  for (int entry = 1; entry <= static_cast<int>(census.listEntries()); ++entry) {
    const EntryFigures& f = census.figures()[static_cast<std::size_t>(entry) - 1];
    const std::string named = entryName(list, entry);
    // Multiplied out in long long, so no rounding decides a close case: 4 of 20 at 20 % compares
    // 400 with 400 and gives no warning, while 5 of 21 compares 500 with 420 and does.
    if (static_cast<long long>(f.holds) * 100 >
        static_cast<long long>(maxSharePercent) * screened) {
      warnings.push_back({"entry-holds-too-much",
                          named + " holds " + std::to_string(f.holds) + " of " +
                              std::to_string(screened) + " screened messages (" +
                              percentText(f.holds, screened) + "), more than " +
                              std::to_string(maxSharePercent) +
                              " %: it may stand in mail that is no spam (a footer, say); fix: "
                              "make it longer, so that it names the spam only, or remove it "
                              "(see jarvok-check --entries --all)",
                          {},
                          {}});
    }
    if (f.matches == 0 || f.holds > 0) continue;
    const std::string& search = list.searchTexts[static_cast<std::size_t>(entry) - 1];
    const std::string foldedSearch = upperCase(search);
    // Equal texts count as contained too. An empty earlier text is left out, since find would
    // report it in every text.
    bool containsEarlier = false;
    for (int earlier = 1; earlier < entry && !containsEarlier; ++earlier) {
      const std::string& other = list.searchTexts[static_cast<std::size_t>(earlier) - 1];
      containsEarlier = !other.empty() && foldedSearch.find(upperCase(other)) != std::string::npos;
    }
    if (containsEarlier) continue;  // told by checkEntryTexts, or as a repeated entry
    // 0 means that no single earlier entry was there every time, for instance when entry 1 matched
    // beside it in one message and entry 2 in another. The wording below then speaks of earlier
    // entries in general.
    const int with = census.alwaysWithEarlier(entry);
    std::string why = with != 0 ? entryName(list, with) + " matches every message it matches"
                                : "an earlier entry matches each message it matches";
    std::string message = named + " matches " + messagesText(f.matches) + " but never holds one: ";
    message += why;
    message += ", so no report names it; fix: move it before ";
    message += with != 0 ? "entry " + std::to_string(with) : "those entries";
    message += ", or remove it";
    warnings.push_back({"entry-shadowed", std::move(message), {}, {}});
  }
}

void checkEntryTexts(const StopList& list, std::vector<HealthWarning>& warnings) {
  std::vector<std::string> folded;
  // A negative count would turn into a huge size for reserve, hence the floor of 0. The loops
  // simply do not run for one.
  folded.reserve(static_cast<std::size_t>(std::max(list.entryCount, 0)));
  for (int i = 0; i < list.entryCount; ++i) {
    folded.push_back(upperCase(list.searchTexts[static_cast<std::size_t>(i)]));
  }
  for (int i = 0; i < list.entryCount; ++i) {
    const int entry = i + 1;
    const std::string& search = folded[static_cast<std::size_t>(i)];
    if (holdsNearlyAll(search)) {
      warnings.push_back({"entry-holds-nearly-all",
                          entryName(list, entry) + " searches for " +
                              quotedText(list.searchTexts[static_cast<std::size_t>(i)]) +
                              ", which nearly every message holds: it would hold (nearly) every "
                              "message; fix: write the words it was meant to stand between, or "
                              "remove it",
                          {},
                          {}});
      // Such an entry gets no second warning of its own, but it still stands as an earlier text
      // for those after it: with "E" first, a later "FREE" is reported as containing it.
      continue;
    }
    for (int j = 0; j < i; ++j) {
      const std::string& earlier = folded[static_cast<std::size_t>(j)];
      // find reports an empty text as contained in any other, so empty ones on either side must be
      // passed over. Texts equal after folding are repeats and not reported here.
      if (earlier.empty() || earlier == search || search.empty()) continue;
      const std::string earlierName = entryName(list, j + 1);
      if (search.find(earlier) != std::string::npos) {
        warnings.push_back({"entry-contains",
                            entryName(list, entry) + " contains the search text of " + earlierName +
                                " (letter case aside): wherever it matches, the earlier entry "
                                "matches too and holds the message first, so it never holds; "
                                "fix: remove entry " +
                                std::to_string(entry) + ", or move it before entry " +
                                std::to_string(j + 1),
                            {},
                            {}});
        // Leaving the loop, here and in the branch below, limits an entry to one such warning,
        // about the lowest-numbered earlier entry it contains or is contained in.
        break;
      }
      if (earlier.find(search) != std::string::npos) {
        warnings.push_back({"entry-contains",
                            entryName(list, entry) + " is contained in the search text of " +
                                earlierName +
                                " (letter case aside): it matches every message the earlier "
                                "entry matches, so the earlier entry adds no message; fix: "
                                "remove entry " +
                                std::to_string(j + 1) +
                                ", or keep it only for its name in "
                                "the report",
                            {},
                            {}});
        break;
      }
    }
  }
}

}  // namespace jarvok
