// The stop matcher: one automaton for all stop strings.
//
// Each field is read once. A scan keeps the lowest entry seen so far and the byte at which it
// first ended; a later, lower entry replaces it. The entry that wins for the whole message is the
// lowest over the three fields, and its place is the first field (To address, subject, text) in
// which it ends. Its first end in the text is its first occurrence there, as every occurrence of
// one entry has the same length.
#include "screening/stop_matcher.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "screening/match_rule.hpp"

namespace jarvok {
namespace {

constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();
// Lanes read at once by scanInLanes, and the shortest lane worth it.
constexpr std::size_t kLanes = 6;
constexpr std::size_t kShortestLane = 32;
// The shortest text looked at with the pair filter first.
constexpr std::size_t kShortestFiltered = 64;
// A text whose candidates come closer together than this on average (after the first
// kFilterTrial bytes) is read to its end by the automaton alone, which is then faster; or than
// kWindowsPerByte times the bytes of a window, for a filter whose windows are wider (the automaton
// reads a window's bytes one after another, at about a third of the speed of its lanes).
constexpr std::size_t kFewestBytesPerCandidate = 24;
constexpr std::size_t kWindowsPerByte = 3;
// The texts over which a filter's candidates are counted, and how many times closer together than
// the above they must come there for the filter to be left off for the rest of the run.
constexpr std::size_t kTallyBytes = std::size_t{1} << 18;
constexpr std::size_t kTallyWindows = 3;
constexpr std::size_t kFilterTrial = 256;
// Table cells (16 MB) beyond which the entries are matched one by one.
constexpr std::size_t kMaxCells = std::size_t{1} << 22;

constexpr unsigned char folded(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

constexpr unsigned char byteOf(char c) {
  return static_cast<unsigned char>(c);
}

// The six lanes of scanInLanes (lane j reads piece j of `bytes`), from the i-th byte of every
// piece on: the index of the first byte after which some lane's state has an entry (a bit in
// `outputBits`), else `piece`. Kept out of line, with the lanes in pairs read through one pointer
// each and the piece's length as their stride, so that the six states stay in registers.
[[gnu::noinline]] std::size_t advanceLanes(const std::uint32_t* table, const std::uint8_t* classOf,
                                           const unsigned char* bytes, std::size_t piece,
                                           const std::size_t& outputBits, std::size_t i,
                                           std::array<std::uint32_t, kLanes>& state) {
  static_assert(kLanes == 6);
  std::uint32_t s0 = state[0], s1 = state[1], s2 = state[2];
  std::uint32_t s3 = state[3], s4 = state[4], s5 = state[5];
  const unsigned char* p0 = bytes + i;
  const unsigned char* p2 = p0 + 2 * piece;
  const unsigned char* p4 = p0 + 4 * piece;
  const unsigned char* const end = bytes + piece;
  for (; p0 != end; ++p0, ++p2, ++p4) {
    s0 = table[s0 + classOf[p0[0]]];
    s1 = table[s1 + classOf[p0[piece]]];
    s2 = table[s2 + classOf[p2[0]]];
    s3 = table[s3 + classOf[p2[piece]]];
    s4 = table[s4 + classOf[p4[0]]];
    s5 = table[s5 + classOf[p4[piece]]];
    if (((s0 | s1 | s2 | s3 | s4 | s5) & outputBits) != 0) break;
  }
  state = {s0, s1, s2, s3, s4, s5};
  return static_cast<std::size_t>(p0 - bytes);
}

// The most bytes from a filter's candidate to the end of an occurrence anchored there: the
// filter's own figure for that candidate where it has one.
template <typename Filter>
std::size_t reachAheadAt(const Filter& filter, std::string_view text, std::size_t candidate) {
  if constexpr (requires { filter.reachAheadAt(text, candidate); }) {
    return filter.reachAheadAt(text, candidate);
  } else {
    return filter.reachAhead();
  }
}

// The stop strings for a filter a reading may use, else none (so that the filter is cheap to make).
const std::vector<std::string>& forFilter(bool used, const std::vector<std::string>& searchTexts) {
  static const std::vector<std::string> kNone;
  return used ? searchTexts : kNone;
}

}  // namespace

StopMatcher::StopMatcher(const std::vector<std::string>& searchTexts, Reading reading)
    : searchTexts_(searchTexts),
      pairs_(forFilter(reading == Reading::best || reading == Reading::vectorFilter ||
                           reading == Reading::portableFilter,
                       searchTexts),
             reading == Reading::portableFilter ? PairFilter::Kernel::portable
                                                : PairFilter::Kernel::best),
      grams_(forFilter(reading == Reading::gramFilter || reading == Reading::portableGramFilter,
                       searchTexts),
             reading == Reading::portableGramFilter ? GramFilter::Kernel::portable
                                                    : GramFilter::Kernel::best),
      buckets_(forFilter(reading == Reading::best || reading == Reading::bucketFilter ||
                             reading == Reading::portableBucketFilter,
                         searchTexts),
               reading == Reading::portableBucketFilter ? BucketFilter::Kernel::portable
                                                        : BucketFilter::Kernel::best) {
  switch (reading) {
    case Reading::best:
      if (buckets_.pays() && buckets_.vectorised()) {
        filter_ = TextFilter::buckets;
      } else if (pairs_.pays() && pairs_.vectorised()) {
        filter_ = TextFilter::pairs;
      }
      break;
    case Reading::vectorFilter:
    case Reading::portableFilter:
      if (pairs_.usable()) filter_ = TextFilter::pairs;
      break;
    case Reading::gramFilter:
    case Reading::portableGramFilter:
      if (grams_.usable()) filter_ = TextFilter::grams;
      break;
    case Reading::bucketFilter:
    case Reading::portableBucketFilter:
      if (buckets_.usable()) filter_ = TextFilter::buckets;
      break;
    case Reading::automatonOnly:
      break;
  }
  entryLength_.assign(searchTexts.size() + 1, 0);
  for (std::size_t i = 0; i < searchTexts.size(); ++i) {
    entryLength_[i + 1] = searchTexts[i].size();
    longestEntry_ = std::max(longestEntry_, searchTexts[i].size());
    if (lowestEntry_ == 0 && !searchTexts[i].empty()) {
      lowestEntry_ = static_cast<std::uint32_t>(i + 1);
    }
  }
  automaton_ = build(searchTexts);
  if (!automaton_) table_.clear();
}

// Builds the trie of the folded search texts in a dense table of child rows, then resolves the
// failure transitions breadth first, and finally renumbers the states so that those at which an
// entry ends come last: the scan then needs one comparison per byte to see that nothing ended.
// Gives false, leaving the table unfinished, when the trie would grow beyond kMaxCells (the final
// table, with its gap before the states with an entry, is at most twice as large).
bool StopMatcher::build(const std::vector<std::string>& searchTexts) {
  // One byte class per byte that occurs in a folded search text, class 0 for all others. Folded
  // texts hold no a-z, so there are at most 231 classes.
  std::array<bool, 256> used{};
  for (const std::string& text : searchTexts) {
    for (const char c : text) used[folded(byteOf(c))] = true;
  }
  std::uint32_t classes = 1;
  for (std::size_t b = 0; b < used.size(); ++b) {
    if (used[b]) classOf_[b] = static_cast<std::uint8_t>(classes++);
  }
  for (std::size_t b = 'a'; b <= 'z'; ++b) classOf_[b] = classOf_[b - ('a' - 'A')];
  rowWidth_ = classes + 1;
  const std::size_t width = rowWidth_;

  // The trie: child[u * width + c] is u's child by class c, or 0 (the root is nobody's child).
  std::vector<std::uint32_t> child(width, 0);
  std::vector<std::uint32_t> own(1, kNoEntry);  // the lowest entry spelt out exactly by a node
  for (std::size_t i = 0; i < searchTexts.size(); ++i) {
    if (searchTexts[i].empty()) continue;
    std::size_t node = 0;
    for (const char c : searchTexts[i]) {
      const std::size_t cell = node * width + classOf_[byteOf(c)];
      if (child[cell] == 0) {
        if ((own.size() + 1) * width > kMaxCells) return false;
        child[cell] = static_cast<std::uint32_t>(own.size());
        own.push_back(kNoEntry);
        child.resize(own.size() * width, 0);
      }
      node = child[cell];
    }
    own[node] = std::min(own[node], static_cast<std::uint32_t>(i + 1));
  }
  const std::size_t nodes = own.size();

  // Breadth first, so a node's failure state (shallower) is complete before the node is reached.
  // A missing child becomes the failure state's transition; a node's entry is the lower of its
  // own and its failure state's.
  std::vector<std::uint32_t> failure(nodes, 0);
  std::vector<std::uint32_t> out(nodes, kNoEntry);
  std::vector<std::uint32_t> order;
  order.reserve(nodes);
  order.push_back(0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t u = order[k];
    if (u != 0) out[u] = std::min(own[u], out[failure[u]]);
    for (std::size_t c = 0; c < classes; ++c) {
      const std::uint32_t v = child[u * width + c];
      const std::uint32_t viaFailure = u == 0 ? 0 : child[failure[u] * width + c];
      if (v != 0) {
        failure[v] = viaFailure;
        order.push_back(v);
      } else {
        child[u * width + c] = viaFailure;
      }
    }
  }

  // Rows in the final table: states without an entry first (the root stays row 0), then the
  // others from the first power of two at or past the end of the first ones (the cells between
  // are never read); a transition holds its target's row offset, the last column the state's
  // entry. So a state has an entry exactly when its offset has a bit at or above firstOutput_'s,
  // and the lanes of scanInLanes are tested together with one OR of their states.
  std::vector<std::uint32_t> rowOffset(nodes, 0);
  std::uint32_t offset = 0;
  for (const std::uint32_t u : order) {
    if (out[u] == kNoEntry) {
      rowOffset[u] = offset;
      offset += rowWidth_;
    }
  }
  firstOutput_ = std::bit_ceil(std::max<std::uint32_t>(offset, 1));
  offset = firstOutput_;
  for (const std::uint32_t u : order) {
    if (out[u] != kNoEntry) {
      rowOffset[u] = offset;
      offset += rowWidth_;
    }
  }
  table_.assign(offset, 0);
  for (std::size_t u = 0; u < nodes; ++u) {
    std::uint32_t* row = table_.data() + rowOffset[u];
    for (std::size_t c = 0; c < classes; ++c) row[c] = rowOffset[child[u * width + c]];
    row[classes] = out[u];
  }
  return true;
}

StopMatcher::Scan StopMatcher::scan(std::string_view field) const {
  const std::uint32_t* table = table_.data();
  const std::uint32_t entryColumn = rowWidth_ - 1;
  Scan found{kNoEntry, 0};
  std::uint32_t state = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    state = table[state + classOf_[byteOf(field[i])]];
    if (state >= firstOutput_) [[unlikely]] {
      const std::uint32_t entry = table[state + entryColumn];
      if (entry < found.entry) {
        found = {entry, i};
        if (entry == lowestEntry_) break;  // nothing can beat it
      }
    }
  }
  return found;
}

// The automaton runs from `at` up to `reach` (exclusive), which grows as candidates come within
// reachBack of the bytes already read; it restarts from its root at a candidate's window when
// that window starts past them. A window starts reachBack before its candidate (so windows start
// in the order of their candidates) and ends where the filter says the occurrences anchored there
// end; one that ends within the bytes read adds nothing. When candidates come too thick, the
// rest of the field,
// from the window of the candidate at hand on, is read in lanes (scanInLanes): every occurrence
// not yet read starts in it.
template <typename Filter>
StopMatcher::Scan StopMatcher::scanFiltered(const Filter& filter, std::string_view field,
                                            FilterUse& use) const {
  const std::uint32_t* table = table_.data();
  const std::uint32_t entryColumn = rowWidth_ - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
  const std::size_t back = filter.reachBack();
  const std::size_t ahead = filter.reachAhead();
  const std::size_t size = field.size();
  const std::size_t bytesPerCandidate =
      std::max(kFewestBytesPerCandidate, kWindowsPerByte * (back + ahead));
  Scan found{kNoEntry, 0};
  std::uint32_t state = 0;
  std::size_t at = 0;
  std::size_t candidates = 0;
  use = {size, 0};
  for (std::size_t candidate = filter.next(field, 0); candidate < size;) {
    const std::size_t start = candidate > back ? candidate - back : 0;
    if (start > at) {
      state = 0;
      at = start;
    }
    use.candidates = ++candidates;
    if (candidate > kFilterTrial && candidates * bytesPerCandidate > candidate) {
      use.bytes = candidate;
      // Too thick: the rest from this window's start in lanes, every occurrence not yet read
      // lying in it; its finding is the lower, or for the same entry the earlier.
      Scan rest = scanInLanes(field.substr(start));
      if (rest.entry == kNoEntry) return found;
      rest.end += start;
      return rest.entry < found.entry || (rest.entry == found.entry && rest.end < found.end)
                 ? rest
                 : found;
    }
    const std::size_t reach = std::min(size, candidate + reachAheadAt(filter, field, candidate));
    for (; at < reach; ++at) {
      state = table[state + classOf_[bytes[at]]];
      if (state >= firstOutput_) [[unlikely]] {
        const std::uint32_t entry = table[state + entryColumn];
        if (entry < found.entry) {
          found = {entry, at};
          if (entry == lowestEntry_) return found;  // nothing can beat it
        }
      }
    }
    if (reach == size) break;
    candidate = filter.next(field, candidate + 1);
  }
  return found;
}

// A scan is one chain of dependent table reads, so it runs at the speed of the memory's answer,
// not of its throughput. Here the field is cut into kLanes pieces read side by side. Lane j
// starts from the root longestEntry_ - 1 bytes before its piece (so it sees every entry that ends
// in its piece) and counts only entries ending in its piece. The lowest entry of the field is the
// lowest over the lanes, and it first ends in the first lane that found it as its own lowest.
StopMatcher::Scan StopMatcher::scanInLanes(std::string_view field) const {
  const std::size_t piece = field.size() / kLanes;
  if (piece < std::max(kShortestLane, 2 * longestEntry_)) return scan(field);
  const std::uint32_t* table = table_.data();
  const std::uint32_t entryColumn = rowWidth_ - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
  // A state has an entry when it has a bit at or above firstOutput_'s (a power of two).
  const std::size_t outputBits = ~(std::size_t{firstOutput_} - 1);

  std::array<std::uint32_t, kLanes> state{};
  std::array<Scan, kLanes> found{};
  found.fill({kNoEntry, 0});
  // Lanes 1 on read the longestEntry_ - 1 bytes before their pieces side by side.
  for (std::size_t i = piece - (longestEntry_ - 1); i < piece; ++i) {
    for (std::size_t j = 1; j < kLanes; ++j) {
      state[j] = table[state[j] + classOf_[bytes[(j - 1) * piece + i]]];
    }
  }
  const auto take = [&](std::size_t j, std::size_t end) {
    if (state[j] < firstOutput_) return;
    const std::uint32_t entry = table[state[j] + entryColumn];
    if (entry < found[j].entry) found[j] = {entry, end};
  };
  for (std::size_t i = 0; i < piece; ++i) {
    i = advanceLanes(table, classOf_.data(), bytes, piece, outputBits, i, state);
    if (i == piece) break;
    for (std::size_t j = 0; j < kLanes; ++j) take(j, j * piece + i);
    if (found[0].entry == lowestEntry_) return found[0];  // nothing can beat it
  }
  // The last lane reads the bytes left over.
  for (std::size_t i = kLanes * piece; i < field.size(); ++i) {
    state[kLanes - 1] = table[state[kLanes - 1] + classOf_[bytes[i]]];
    take(kLanes - 1, i);
  }

  std::uint32_t lowest = kNoEntry;
  for (const Scan& lane : found) lowest = std::min(lowest, lane.entry);
  for (const Scan& lane : found) {
    if (lane.entry == lowest) return lane;
  }
  return found[0];
}

std::optional<Finding> StopMatcher::match(std::string_view toAddress, std::string_view title,
                                          std::string_view text) const {
  if (!automaton_) return matchMessage(searchTexts_, toAddress, title, text);
  if (lowestEntry_ == 0) return std::nullopt;

  const Scan to = scan(toAddress);
  if (to.entry == lowestEntry_) return finding(Place::toAddress, to.entry, 0);
  const Scan subject = scan(title);
  const Scan body =
      std::min(to.entry, subject.entry) == lowestEntry_ ? Scan{kNoEntry, 0} : scanText(text);

  const std::uint32_t winner = std::min({to.entry, subject.entry, body.entry});
  if (winner == kNoEntry) return std::nullopt;
  if (to.entry == winner) return finding(Place::toAddress, winner, 0);
  if (subject.entry == winner) return finding(Place::subject, winner, 0);
  const std::size_t start = body.end + 1 - entryLength_[winner];  // 0-based
  return finding(Place::text, winner, static_cast<int>(start + 1));
}

StopMatcher::Scan StopMatcher::scanText(std::string_view text) const {
  if (filter_ == TextFilter::none || tally_.off || text.size() < kShortestFiltered) {
    return scanInLanes(text);
  }
  FilterUse use;
  std::size_t window = 0;
  Scan found{kNoEntry, 0};
  switch (filter_) {
    case TextFilter::pairs:
      found = scanFiltered(pairs_, text, use);
      window = pairs_.reachBack() + pairs_.reachAhead();
      break;
    case TextFilter::grams:
      found = scanFiltered(grams_, text, use);
      window = grams_.reachBack() + grams_.reachAhead();
      break;
    case TextFilter::buckets:
      found = scanFiltered(buckets_, text, use);
      window = buckets_.reachBack() + buckets_.reachAhead();
      break;
    case TextFilter::none:
      break;
  }
  tallyFilter(use, window);
  return found;
}

// Every kTallyBytes of text, the filter is left off when its candidates came closer together than
// kTallyWindows times the bytes per candidate at which the windows cost as much as the lanes.
void StopMatcher::tallyFilter(const FilterUse& use, std::size_t window) const {
  tally_.bytes += use.bytes;
  tally_.candidates += use.candidates;
  if (tally_.bytes < kTallyBytes) return;
  const std::size_t bytesPerCandidate =
      kTallyWindows * std::max(kFewestBytesPerCandidate, kWindowsPerByte * window);
  tally_ = {0, 0, tally_.candidates * bytesPerCandidate > tally_.bytes};
}

Finding StopMatcher::finding(Place place, std::uint32_t entry, int textPosition) const {
  return Finding{place, static_cast<int>(entry), textPosition, searchTexts_[entry - 1]};
}

}  // namespace jarvok
