// The bucket filter: a fast first look at a text for the places where one of many stop strings
// may occur, without reading tables from memory for the places it turns away.
//
// Every stop string gets one anchor, up to four adjacent bytes of its folded search text chosen
// to be rare in mail text (a string of one to three bytes is its own anchor), and one of sixteen
// buckets, chosen so that alike anchors share one. A place p of a text is a candidate when the
// bytes from p pass both tests below for some anchor. Every occurrence of every stop string then
// holds a candidate, the place of its anchor; so an occurrence starts at or after candidate
// p - reachBack() and ends before p + reachAhead(), and the automaton need only read those
// windows.
//
// The first test is by buckets: for each of the four bytes from p, a table of 128 entries by the
// byte's low seven bits gives the buckets that may hold an anchor with that byte there, in either
// letter case (a byte past the end of the text passes only where an anchor is shorter). The place
// passes when one bucket passes at all four. The vector kernel makes these lookups for 64 places
// at once with two-table byte permutes held in registers (AVX-512 VBMI, tested when the filter is
// made), else one place at a time with the same result. The second test, only for the places that
// pass the first, looks the four bytes up, each with bit 5 cleared, in a table of the anchors'
// hashes (65,536 bits).
//
// Letter case is folded as the matcher folds it (a-z as A-Z, every other byte as it is). Both
// tests are superset tests (the tables do not tell a byte from the one 128 away; clearing bit 5
// also puts together some bytes the matcher tells apart, such as NUL and blank; hashes may
// collide): the filter may give places where nothing occurs, never misses one. A filter is usable
// when there is a stop string; it pays when the estimated cost of its places is small, which holds
// for long stop lists too as long as their anchors are rare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok {

class BucketFilter {
 public:
  // How candidates are found: the fastest way this processor has, or one place at a time.
  enum class Kernel { best, portable };
  // Bytes of an anchor at most, and buckets.
  static constexpr std::size_t kWidth = 4;
  static constexpr std::size_t kBuckets = 16;

  // `searchTexts` as for the stop matcher (not yet folded; empty ones are passed over).
  explicit BucketFilter(const std::vector<std::string>& searchTexts, Kernel kernel = Kernel::best);

  // False when there are no stop strings.
  bool usable() const { return usable_; }
  // True when the filter is usable and its estimated share of places passed is small.
  bool pays() const;
  // True when candidates are found with vector instructions.
  bool vectorised() const { return vector_; }
  // The most bytes an occurrence starts before its anchor's place, and the most bytes from the
  // anchor's place to the end of an occurrence, counting the last byte.
  std::size_t reachBack() const { return reachBack_; }
  std::size_t reachAhead() const { return reachAhead_; }
  // For a candidate: the most bytes from it to the end of an occurrence whose anchor's place it
  // is (at most reachAhead(); the automaton's window need reach no further).
  std::size_t reachAheadAt(std::string_view text, std::size_t candidate) const;
  // The estimated share of the places of mail text passed (0 to 1).
  double estimatedPassRate() const { return passRate_; }

  // The first candidate at or after `from`, or text.size() when there is none. Only for a usable
  // filter.
  std::size_t next(std::string_view text, std::size_t from) const;

  // Where in its folded search text the anchor of the entry-th non-empty string lies, and its
  // bucket; for tests.
  std::size_t anchorOf(std::size_t entry) const { return anchorAt_.at(entry); }
  std::size_t bucketOf(std::size_t entry) const { return bucketOf_.at(entry); }

 private:
  void choose(const std::vector<std::string>& folded);
  void addAnchor(const unsigned char* anchor, std::size_t length, std::size_t bucket,
                 std::size_t ahead);
  bool passesBuckets(const unsigned char* bytes, std::size_t at, std::size_t size) const;
  bool hasAnchor(const unsigned char* bytes, std::size_t at, std::size_t size) const;
  bool startsAnchor(std::uint32_t word, std::size_t left) const;
  std::size_t nextPortable(std::string_view text, std::size_t from) const;
  std::size_t nextVector(std::string_view text, std::size_t from) const;

  // sets_[h][k][b]: the buckets of half h (8 * h to 8 * h + 7, as bits) that may hold an anchor
  // whose byte k is b or b + 128; past_[h][k]: those with an anchor shorter than k + 1 bytes.
  std::array<std::array<std::array<std::uint8_t, 128>, kWidth>, 2> sets_{};
  std::array<std::array<std::uint8_t, kWidth>, 2> past_{};
  std::vector<std::uint64_t> anchors_;  // 65,536 bits, by hash of an anchor and its length
  // By the top 12 bits of an anchor's hash: the most bytes from the anchor's place to the end of
  // its strings, kFar for reachAhead_ (beyond a byte).
  static constexpr std::uint8_t kFar = 255;
  std::vector<std::uint8_t> aheads_;
  unsigned lengths_ = 0;               // bit L - 1 set when some anchor has L bytes
  std::vector<std::size_t> anchorAt_;  // by non-empty search text, in order
  std::vector<std::size_t> bucketOf_;
  bool usable_ = false;
  bool vector_ = false;
  std::size_t reachBack_ = 0;
  std::size_t reachAhead_ = 0;
  double passRate_ = 1;
  double cost_ = 0;  // estimated, of a place, against one the vector kernel turns away
};

}  // namespace jarvok
