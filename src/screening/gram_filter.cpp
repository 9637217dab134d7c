// The gram filter.
//
// A gram is four bytes read as a little-endian 32-bit word with bit 5 of each byte cleared; its
// hash is the top 16 bits of the word times a fixed odd constant. Each string's anchor is the gram
// of its four bytes with the smallest estimated share in mail text (that of its pairs, as a
// chain: the share of the first pair, then of each next byte after the one before it). A string
// of three bytes is its own anchor, followed by any byte: its three bytes with each of the 128
// fourth bytes that clearing bit 5 leaves; and at the last three places of a text, where no gram
// of four bytes fits, every place is a candidate when there are such strings.
#include "screening/gram_filter.hpp"

#include <algorithm>
#include <bit>

#include "screening/pair_filter.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JARVOK_GRAM_FILTER_AVX2 1
#endif

namespace jarvok {
namespace {

constexpr std::size_t kGram = 4;
constexpr std::size_t kShortGram = 3;
constexpr std::uint32_t kFold = 0xDFDFDFDFu;
constexpr std::uint32_t kHashFactor = 0x9E3779B1u;
constexpr unsigned kHashBits = 16;
// Places the vector kernel tests at once, and the bytes past them it reads.
constexpr std::size_t kBlock = 32;
constexpr std::size_t kBlockReach = kBlock + kGram - 1;

constexpr unsigned char folded(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

constexpr std::uint32_t hashOf(std::uint32_t gram) {
  return (gram * kHashFactor) >> (32 - kHashBits);
}

// The gram of `length` bytes (at most four) from `bytes`, the bytes after them as zero.
std::uint32_t gramAt(const unsigned char* bytes, std::size_t length) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < length; ++i) word |= std::uint32_t{bytes[i]} << (8 * i);
  return word & kFold;
}

double gramShare(const unsigned char* g, std::size_t length) {
  double share = mailTextShare(g[0], g[1]);
  for (std::size_t i = 1; i + 1 < length; ++i) {
    share *= mailTextShare(g[i], g[i + 1]) / mailTextShare(g[i]);
  }
  return share;
}

#ifdef JARVOK_GRAM_FILTER_AVX2
bool processorHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}
#else
bool processorHasAvx2() {
  return false;
}
#endif

}  // namespace

GramFilter::GramFilter(const std::vector<std::string>& searchTexts, Kernel kernel)
    : bits_(std::size_t{1} << (kHashBits - 5), 0) {
  double share = 0;
  bool any = false;
  for (const std::string& text : searchTexts) {
    if (text.empty()) continue;
    if (text.size() < kShortGram) return;
    std::string f = text;
    for (char& c : f) c = static_cast<char>(folded(static_cast<unsigned char>(c)));
    const auto* bytes = reinterpret_cast<const unsigned char*>(f.data());
    const std::size_t length = std::min(kGram, f.size());
    std::size_t best = 0;
    double bestShare = gramShare(bytes, length);
    for (std::size_t k = 1; k + length <= f.size(); ++k) {
      const double s = gramShare(bytes + k, length);
      if (s < bestShare) {
        best = k;
        bestShare = s;
      }
    }
    const std::uint32_t gram = gramAt(bytes + best, length);
    share += bestShare;
    if (length == kGram) {
      add(gram);
    } else {
      anyShort_ = true;
      for (std::uint32_t fourth = 0; fourth < 256; ++fourth) add(gram | (fourth << 24 & kFold));
    }
    anchorAt_.push_back(best);
    reachBack_ = std::max(reachBack_, best);
    reachAhead_ = std::max(reachAhead_, f.size() - best);
    any = true;
  }
  usable_ = any;
  if (!usable_) return;
  std::size_t setBits = 0;
  for (const std::uint32_t w : bits_) setBits += static_cast<std::size_t>(std::popcount(w));
  // Places that hash to a set bit by chance, and the anchors' own occurrences.
  passRate_ =
      static_cast<double>(setBits) / static_cast<double>(std::size_t{1} << kHashBits) + share;
  vector_ = kernel == Kernel::best && processorHasAvx2();
}

void GramFilter::add(std::uint32_t gram) {
  const std::uint32_t h = hashOf(gram);
  bits_[h >> 5] |= std::uint32_t{1} << (h & 31);
}

bool GramFilter::has(std::uint32_t gram) const {
  const std::uint32_t h = hashOf(gram);
  return ((bits_[h >> 5] >> (h & 31)) & 1) != 0;
}

std::size_t GramFilter::next(std::string_view text, std::size_t from) const {
  return vector_ ? nextVector(text, from) : nextPortable(text, from);
}

std::size_t GramFilter::nextPortable(std::string_view text, std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t at = from; at + kShortGram <= size; ++at) {
    if (at + kGram > size ? anyShort_ : has(gramAt(bytes + at, kGram))) return at;
  }
  return text.size();
}

#ifdef JARVOK_GRAM_FILTER_AVX2
// The 32 places from `at` in four loads: dword j of the load at at + k, folded, is the gram of
// place at + k + 4j, so its bit goes to bit 4j + k of the block's mask. The loads read
// the three bytes after the block's last place, so the block must end that far from the end.
__attribute__((target("avx2,bmi2"))) std::size_t GramFilter::nextVector(std::string_view text,
                                                                        std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto* table = reinterpret_cast<const int*>(bits_.data());
  const std::size_t size = text.size();
  const __m256i fold = _mm256_set1_epi32(static_cast<int>(kFold));
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(kHashFactor));
  const __m256i low5 = _mm256_set1_epi32(31);
  std::size_t at = from;
  for (; at + kBlockReach <= size; at += kBlock) {
    std::uint32_t mask = 0;
    for (unsigned k = 0; k < kGram; ++k) {
      const __m256i gram = _mm256_and_si256(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + k)), fold);
      const __m256i hash = _mm256_srli_epi32(_mm256_mullo_epi32(gram, factor), 32 - kHashBits);
      const __m256i word = _mm256_i32gather_epi32(table, _mm256_srli_epi32(hash, 5), 4);
      const __m256i bit =
          _mm256_slli_epi32(_mm256_srlv_epi32(word, _mm256_and_si256(hash, low5)), 31);
      const auto lanes = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(bit)));
      mask |= _pdep_u32(lanes, 0x11111111u << k);
    }
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
  return nextPortable(text, at);
}
#else
std::size_t GramFilter::nextVector(std::string_view text, std::size_t from) const {
  return nextPortable(text, from);
}
#endif

}  // namespace jarvok
