// The pair filter.
//
// Anchors are chosen greedily, the shortest strings first (they have the fewest pairs to choose
// from): each string takes the pair that least raises the estimated share of places the vector
// test passes, which tests the first byte and the second byte of a place against the sets of
// first and second anchor bytes separately (so it also passes crossed pairs, which the exact
// pair table then turns away). Byte shares are those of English mail text, roughly: the choice
// only needs to tell common bytes from rare ones, and the share of a pair is taken as the product
// of its bytes' shares, ten times that for the most common pairs of English letters.
#include "screening/pair_filter.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JARVOK_PAIR_FILTER_SSSE3 1
#endif

namespace jarvok {
namespace {

// Above this estimated share of places passed, reading the whole text with the automaton is
// as fast as filtering it.
constexpr double kMostPassRate = 0.01;
// Bytes the vector kernel reads at once.
constexpr std::size_t kBlock = 16;

constexpr unsigned char folded(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

bool testBit(const std::uint64_t* bits, unsigned index) {
  return ((bits[index >> 6] >> (index & 63)) & 1) != 0;
}

void setBit(std::uint64_t* bits, unsigned index) {
  bits[index >> 6] |= std::uint64_t{1} << (index & 63);
}

void addToRows(std::array<std::uint8_t, 16>& rows, unsigned char byte) {
  rows[byte & 15] = static_cast<std::uint8_t>(rows[byte & 15] | (1u << (byte >> 4)));
}

struct ByteSet {
  std::array<bool, 128> in{};
  double share = 0;
  double with(unsigned char byte) const { return in[byte] ? share : share + mailTextShare(byte); }
  void add(unsigned char byte) {
    share = with(byte);
    in[byte] = true;
  }
};

#ifdef JARVOK_PAIR_FILTER_SSSE3
bool processorHasSsse3() {
  return __builtin_cpu_supports("ssse3");
}
#else
bool processorHasSsse3() {
  return false;
}
#endif

}  // namespace

// The rough share of a folded byte in mail text.
double mailTextShare(unsigned char byte) {
  // A to Z, from English letter frequencies scaled to about 80 % of all bytes.
  static constexpr std::array<double, 26> kLetters = {
      .065, .012, .022, .034,  .100, .018, .016, .049, .056,  .0012, .0062, .032, .019,
      .054, .060, .015, .0008, .048, .050, .072, .022, .0078, .019,  .0012, .016, .0006};
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  if (byte == ' ') return .15;
  if (byte == '\r' || byte == '\n') return .02;
  if (byte >= '0' && byte <= '9') return .008;
  if (byte == '.' || byte == ',') return .01;
  if (byte > ' ' && byte < 127) return .001;
  return .0002;
}

double mailTextShare(unsigned char first, unsigned char second) {
  static constexpr std::string_view kCommonPairs =
      "THHEINERANREONATENNDTIESORTEOFEDISITALARSTTONTNGSEHAASOUIOLEVECOMEDEHIRIROICNEEARACELICHLLBE"
      "MASIOMUREL";
  const double share = mailTextShare(first) * mailTextShare(second);
  for (std::size_t i = 0; i + 1 < kCommonPairs.size(); i += 2) {
    if (static_cast<unsigned char>(kCommonPairs[i]) == first &&
        static_cast<unsigned char>(kCommonPairs[i + 1]) == second) {
      return 10 * share;
    }
  }
  return share;
}

std::vector<std::string> foldedStopStrings(const std::vector<std::string>& searchTexts) {
  std::vector<std::string> out;
  for (const std::string& text : searchTexts) {
    if (text.empty()) continue;
    std::string f = text;
    for (char& c : f) c = static_cast<char>(folded(static_cast<unsigned char>(c)));
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::size_t> shortestFirst(const std::vector<std::string>& texts) {
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return texts[a].size() < texts[b].size(); });
  return order;
}

PairFilter::PairFilter(const std::vector<std::string>& searchTexts, Kernel kernel)
    : pairs_(std::size_t{1} << 10, 0) {
  const std::vector<std::string> foldedTexts = foldedStopStrings(searchTexts);
  anchorAt_.assign(foldedTexts.size(), 0);
  usable_ = !foldedTexts.empty() && choose(foldedTexts);
  vector_ = usable_ && kernel == Kernel::best && processorHasSsse3();
}

bool PairFilter::pays() const {
  return usable_ && passRate_ <= kMostPassRate;
}

bool PairFilter::choose(const std::vector<std::string>& folded) {
  const std::vector<std::size_t> order = shortestFirst(folded);
  ByteSet first;
  ByteSet second;
  ByteSet single;
  for (const std::size_t i : order) {
    const auto* text = reinterpret_cast<const unsigned char*>(folded[i].data());
    const std::size_t length = folded[i].size();
    if (length == 1) {
      if (text[0] > 127) return false;
      single.add(text[0]);
      setBit(singles_.data(), text[0]);
      anySingle_ = true;
      reachAhead_ = std::max<std::size_t>(reachAhead_, 1);
      continue;
    }
    std::size_t best = length;
    double bestRate = 0;
    double bestShare = 0;
    for (std::size_t k = 0; k + 1 < length; ++k) {
      if (text[k] > 127 || text[k + 1] > 127) continue;
      const double share = mailTextShare(text[k], text[k + 1]);
      const double rate = first.with(text[k]) * second.with(text[k + 1]);
      if (best == length || share < bestShare || (share == bestShare && rate < bestRate)) {
        best = k;
        bestRate = rate;
        bestShare = share;
      }
    }
    if (best == length) return false;
    anchorAt_[i] = best;
    first.add(text[best]);
    second.add(text[best + 1]);
    setBit(pairs_.data(), static_cast<unsigned>(text[best] << 8 | text[best + 1]));
    reachBack_ = std::max(reachBack_, best);
    reachAhead_ = std::max(reachAhead_, length - best);
  }
  for (unsigned char b = 0; b < 128; ++b) {
    if (first.in[b]) addToRows(firstRows_, b);
    if (second.in[b]) addToRows(secondRows_, b);
    if (single.in[b]) addToRows(singleRows_, b);
  }
  passRate_ = first.share * second.share + single.share;
  return true;
}

bool PairFilter::isCandidate(const unsigned char* bytes, std::size_t at, std::size_t size) const {
  const unsigned char here = folded(bytes[at]);
  if (anySingle_ && testBit(singles_.data(), here)) return true;
  return at + 1 < size &&
         testBit(pairs_.data(), static_cast<unsigned>(here << 8 | folded(bytes[at + 1])));
}

std::size_t PairFilter::next(std::string_view text, std::size_t from) const {
  return vector_ ? nextVector(text, from) : nextPortable(text, from);
}

std::size_t PairFilter::nextPortable(std::string_view text, std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = from; at < text.size(); ++at) {
    if (isCandidate(bytes, at, text.size())) return at;
  }
  return text.size();
}

#ifdef JARVOK_PAIR_FILTER_SSSE3
namespace {

// The 16 bytes folded: a-z as A-Z.
__attribute__((target("ssse3"))) __m128i foldBlock(__m128i bytes) {
  const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - 'a')));
  const __m128i lower = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_sub_epi8(bytes, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
}

// For 16 folded bytes: 0xFF in each byte not in the set of first bytes, of second bytes, of
// one-byte anchors (a byte b is in a set when its row b & 15 has bit b >> 4; bytes above 127 are
// in none).
struct BlockTest {
  __m128i notFirst;
  __m128i notSecond;
  __m128i notSingle;
};

struct SetRows {
  __m128i first;
  __m128i second;
  __m128i single;
};

// 0xFF where the byte with low nibble `low` and high nibble bit `bit` is not in the set.
__attribute__((target("ssse3"))) __m128i notInSet(__m128i low, __m128i bit, __m128i setRows) {
  return _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(setRows, low), bit), _mm_setzero_si128());
}

__attribute__((target("ssse3"))) BlockTest testBlock(const unsigned char* bytes,
                                                     const SetRows& rows) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i bitOfHigh =
      _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i folded = foldBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  const __m128i low = _mm_and_si128(folded, nibble);
  const __m128i bit = _mm_shuffle_epi8(bitOfHigh, _mm_and_si128(_mm_srli_epi16(folded, 4), nibble));
  return {notInSet(low, bit, rows.first), notInSet(low, bit, rows.second),
          notInSet(low, bit, rows.single)};
}

}  // namespace

// Each block's bytes are tested against the three sets once; the second bytes of a block's
// places are the block's own bytes shifted by one, with the first byte of the next block.
__attribute__((target("ssse3"))) std::size_t PairFilter::nextVector(std::string_view text,
                                                                    std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const SetRows rows = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(firstRows_.data())),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(secondRows_.data())),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(singleRows_.data()))};
  std::size_t at = from;
  if (at + 2 * kBlock <= size) {
    BlockTest here = testBlock(bytes + at, rows);
    for (; at + 2 * kBlock <= size; at += kBlock) {
      const BlockTest after = testBlock(bytes + at + kBlock, rows);
      __m128i turnedAway =
          _mm_or_si128(here.notFirst, _mm_alignr_epi8(after.notSecond, here.notSecond, 1));
      if (anySingle_) turnedAway = _mm_and_si128(turnedAway, here.notSingle);
      auto mask = static_cast<unsigned>(~_mm_movemask_epi8(turnedAway)) & 0xFFFFu;
      while (mask != 0) {
        const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(mask));
        if (isCandidate(bytes, place, size)) return place;
        mask &= mask - 1;
      }
      here = after;
    }
  }
  return nextPortable(text, at);
}
#else
std::size_t PairFilter::nextVector(std::string_view text, std::size_t from) const {
  return nextPortable(text, from);
}
#endif

}  // namespace jarvok
