// The bucket filter.
//
// Anchors and buckets are chosen greedily, the shortest strings first (they have the fewest
// anchors to choose from): each string takes the anchor and bucket that least raise the
// estimated cost of a text's places, which is that of the places passing the bucket test (each
// then looked up in the hash table) and, far dearer, of those passing both (each a window for the
// automaton). A bucket's share of places passed is the product over its four bytes of the shares
// of the bytes its tables pass there (byte shares as for the pair filter); an anchor that shares
// a bucket's bytes adds nothing to it, so alike anchors come together.
#include "screening/bucket_filter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "screening/pair_filter.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define JARVOK_BUCKET_FILTER_AVX512 1
#endif

namespace jarvok {
namespace {

constexpr std::size_t kWidth = BucketFilter::kWidth;
constexpr std::size_t kBuckets = BucketFilter::kBuckets;
// The rough cost of a place that passes the bucket test, and of one that passes both, against
// that of a place the vector kernel turns away.
constexpr double kBucketCost = 20;
constexpr double kWindowCost = 450;
// Above this estimated cost a place, reading the whole text with the automaton is as fast.
constexpr double kMostCost = 3;
// Places the vector kernel tests at once.
constexpr std::size_t kBlock = 64;
// Buckets in each half of the tables.
constexpr std::size_t kHalf = kBuckets / 2;
constexpr unsigned kHashBits = 16;
constexpr unsigned kAheadBits = 12;
constexpr std::uint32_t kHashFactor = 0x9E3779B1u;

// An anchor's key: its bytes as a little-endian word, bit 5 of each cleared (which folds a-z as
// A-Z, and puts together a few bytes the matcher tells apart), the bytes after a short one zero.
constexpr std::uint32_t kFold = 0xDFDFDFDFu;

std::uint32_t keyOf(const unsigned char* bytes, std::size_t length) {
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < length; ++i) key |= std::uint32_t{bytes[i]} << (8 * i);
  return key & kFold;
}

// The key of the kWidth bytes from `bytes`.
[[gnu::always_inline]] inline std::uint32_t wholeKeyAt(const unsigned char* bytes) {
  if constexpr (std::endian::native != std::endian::little) return keyOf(bytes, kWidth);
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, kWidth);
  return word & kFold;
}

constexpr std::uint32_t hashOf(std::uint32_t key, std::size_t length) {
  return (((key * kHashFactor) >> (32 - kHashBits)) +
          static_cast<std::uint32_t>(length) * 0x9E37u) &
         ((1u << kHashBits) - 1);
}

// The estimated share in mail text of an anchor of `length` bytes, as a chain of pairs.
double anchorShare(const unsigned char* bytes, std::size_t length) {
  if (length == 1) return mailTextShare(bytes[0]);
  double share = mailTextShare(bytes[0], bytes[1]);
  for (std::size_t i = 1; i + 1 < length; ++i) {
    share *= mailTextShare(bytes[i], bytes[i + 1]) / mailTextShare(bytes[i]);
  }
  return share;
}

// A bucket as it is being filled: by byte k of its anchors, the bytes (folded, bit 7 cleared)
// its tables pass there and their estimated share.
struct Bucket {
  std::array<std::array<bool, 128>, kWidth> in{};
  std::array<double, kWidth> share{};
  bool used = false;

  double rate() const {
    return used ? std::accumulate(share.begin(), share.end(), 1.0, std::multiplies<>()) : 0;
  }
  // The share at byte k with `byte` added, or with every byte (a shorter anchor) when `any`.
  double shareWith(std::size_t k, unsigned char byte, bool any, double anyShare) const {
    if (any) return anyShare;
    return in[k][byte & 127u] ? share[k] : share[k] + mailTextShare(byte);
  }
  double rateWith(const unsigned char* anchor, std::size_t length, double anyShare) const {
    double rate = 1;
    for (std::size_t k = 0; k < kWidth; ++k) {
      rate *= shareWith(k, k < length ? anchor[k] : 0, k >= length, anyShare);
    }
    return rate;
  }
  void add(const unsigned char* anchor, std::size_t length, double anyShare) {
    for (std::size_t k = 0; k < kWidth; ++k) {
      share[k] = shareWith(k, k < length ? anchor[k] : 0, k >= length, anyShare);
      if (k < length) {
        in[k][anchor[k] & 127u] = true;
      } else {
        in[k].fill(true);
      }
    }
    used = true;
  }
};

#ifdef JARVOK_BUCKET_FILTER_AVX512
bool processorHasAvx512Vbmi() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#else
bool processorHasAvx512Vbmi() {
  return false;
}
#endif

}  // namespace

BucketFilter::BucketFilter(const std::vector<std::string>& searchTexts, Kernel kernel)
    : anchors_(std::size_t{1} << (kHashBits - 6), 0), aheads_(std::size_t{1} << kAheadBits, 0) {
  const std::vector<std::string> foldedTexts = foldedStopStrings(searchTexts);
  usable_ = !foldedTexts.empty();
  if (!usable_) return;
  choose(foldedTexts);
  vector_ = kernel == Kernel::best && processorHasAvx512Vbmi();
}

bool BucketFilter::pays() const {
  return usable_ && cost_ <= kMostCost;
}

void BucketFilter::choose(const std::vector<std::string>& folded) {
  const std::vector<std::size_t> order = shortestFirst(folded);
  double anyShare = 0;
  for (unsigned b = 0; b < 256; ++b) anyShare += mailTextShare(static_cast<unsigned char>(b));

  std::array<Bucket, kBuckets> buckets{};
  double windowShare = 0;
  anchorAt_.assign(folded.size(), 0);
  bucketOf_.assign(folded.size(), 0);
  // A string's anchors by their share, rarest first: a bucket only adds to an anchor's cost, so
  // those whose own share costs more than the best choice so far need no look.
  std::vector<std::pair<double, std::size_t>> anchors;
  for (const std::size_t i : order) {
    const auto* text = reinterpret_cast<const unsigned char*>(folded[i].data());
    const std::size_t size = folded[i].size();
    const std::size_t length = std::min(size, kWidth);
    anchors.clear();
    for (std::size_t at = 0; at + length <= size; ++at) {
      anchors.emplace_back(anchorShare(text + at, length), at);
    }
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    double bestCost = 0;
    std::size_t bestAt = size;
    std::size_t bestBucket = 0;
    double bestShare = 0;
    for (const auto& [share, at] : anchors) {
      if (bestAt != size && share * kWindowCost >= bestCost) break;
      for (std::size_t b = 0; b < kBuckets; ++b) {
        const double raised = buckets[b].rateWith(text + at, length, anyShare) - buckets[b].rate();
        const double cost = raised * kBucketCost + share * kWindowCost;
        if (bestAt == size || cost < bestCost) {
          bestCost = cost;
          bestAt = at;
          bestBucket = b;
          bestShare = share;
        }
        if (!buckets[b].used) break;  // the empty buckets are all alike
      }
    }
    buckets[bestBucket].add(text + bestAt, length, anyShare);
    addAnchor(text + bestAt, length, bestBucket, size - bestAt);
    windowShare += bestShare;
    anchorAt_[i] = bestAt;
    bucketOf_[i] = bestBucket;
    reachBack_ = std::max(reachBack_, bestAt);
    reachAhead_ = std::max(reachAhead_, size - bestAt);
  }
  double bucketShare = 0;
  for (const Bucket& bucket : buckets) bucketShare += bucket.rate();
  // Every anchor's occurrence passes the bucket test too (where the estimates disagree, as they
  // may for bytes that often come together, the anchors' shares are the better ones).
  passRate_ = std::min(windowShare, 1.0);
  bucketShare = std::clamp(bucketShare, passRate_, 1.0);
  cost_ = 1 + bucketShare * kBucketCost + passRate_ * kWindowCost;
}

void BucketFilter::addAnchor(const unsigned char* anchor, std::size_t length, std::size_t bucket,
                             std::size_t ahead) {
  auto& sets = sets_[bucket / kHalf];
  const auto bit = static_cast<std::uint8_t>(1u << (bucket % kHalf));
  for (std::size_t k = 0; k < kWidth; ++k) {
    if (k < length) {
      const unsigned char byte = anchor[k];
      sets[k][byte & 127u] |= bit;
      if (byte >= 'A' && byte <= 'Z') sets[k][byte | 0x20u] |= bit;
    } else {
      for (std::uint8_t& entry : sets[k]) entry |= bit;
      past_[bucket / kHalf][k] |= bit;
    }
  }
  const std::uint32_t h = hashOf(keyOf(anchor, length), length);
  anchors_[h >> 6] |= std::uint64_t{1} << (h & 63);
  std::uint8_t& slot = aheads_[h >> (kHashBits - kAheadBits)];
  slot = std::max(slot, static_cast<std::uint8_t>(std::min<std::size_t>(ahead, kFar)));
  lengths_ |= 1u << (length - 1);
}

bool BucketFilter::passesBuckets(const unsigned char* bytes, std::size_t at,
                                 std::size_t size) const {
  for (std::size_t half = 0; half < 2; ++half) {
    unsigned pass = 0xFF;
    for (std::size_t k = 0; k < kWidth; ++k) {
      pass &= at + k < size ? sets_[half][k][bytes[at + k] & 127u] : past_[half][k];
    }
    if (pass != 0) return true;
  }
  return false;
}

// `word` is the key of the `left` bytes from a place (at most kWidth).
[[gnu::always_inline]] inline bool BucketFilter::startsAnchor(std::uint32_t word,
                                                              std::size_t left) const {
  for (unsigned lengths = lengths_; lengths != 0; lengths &= lengths - 1) {
    const auto length = static_cast<std::size_t>(std::countr_zero(lengths)) + 1;
    if (length > left) break;
    const std::uint32_t key = length == kWidth ? word : word & ((1u << (8 * length)) - 1);
    const std::uint32_t h = hashOf(key, length);
    if (((anchors_[h >> 6] >> (h & 63)) & 1) != 0) return true;
  }
  return false;
}

bool BucketFilter::hasAnchor(const unsigned char* bytes, std::size_t at, std::size_t size) const {
  const std::size_t left = std::min(size - at, kWidth);
  return startsAnchor(left == kWidth ? wholeKeyAt(bytes + at) : keyOf(bytes + at, left), left);
}

std::size_t BucketFilter::reachAheadAt(std::string_view text, std::size_t candidate) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t left = std::min(text.size() - candidate, kWidth);
  const std::uint32_t word =
      left == kWidth ? wholeKeyAt(bytes + candidate) : keyOf(bytes + candidate, left);
  std::size_t ahead = 0;
  for (unsigned lengths = lengths_; lengths != 0; lengths &= lengths - 1) {
    const auto length = static_cast<std::size_t>(std::countr_zero(lengths)) + 1;
    if (length > left) break;
    const std::uint32_t key = length == kWidth ? word : word & ((1u << (8 * length)) - 1);
    const std::uint32_t h = hashOf(key, length);
    if (((anchors_[h >> 6] >> (h & 63)) & 1) == 0) continue;
    const std::uint8_t slot = aheads_[h >> (kHashBits - kAheadBits)];
    if (slot == kFar) return reachAhead_;
    ahead = std::max<std::size_t>(ahead, slot);
  }
  return ahead;
}

std::size_t BucketFilter::next(std::string_view text, std::size_t from) const {
  return vector_ ? nextVector(text, from) : nextPortable(text, from);
}

std::size_t BucketFilter::nextPortable(std::string_view text, std::size_t from) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t at = from; at < size; ++at) {
    if (passesBuckets(bytes, at, size) && hasAnchor(bytes, at, size)) return at;
  }
  return size;
}

#ifdef JARVOK_BUCKET_FILTER_AVX512
namespace {

#define JARVOK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Each table of 128 bucket masks in two registers, as a two-table permute reads it.
struct VectorTables {
  __m512i low[2][kWidth];
  __m512i high[2][kWidth];
};

// The places of the 64 from `block` that pass the bucket test, as bits. Byte k of the 64 places is
// byte k of the load from block + k; its low seven bits pick its bucket masks from the tables of
// byte k; a place passes where the masks of its bytes share a bit in either half. The loads read
// the kWidth - 1 bytes after the block's last place.
JARVOK_AVX512 std::uint64_t passingPlaces(const unsigned char* block, const VectorTables& tables) {
  __m512i pass[2] = {_mm512_set1_epi8(-1), _mm512_set1_epi8(-1)};
  for (std::size_t k = 0; k < kWidth; ++k) {
    const __m512i x = _mm512_loadu_si512(block + k);
    for (std::size_t half = 0; half < 2; ++half) {
      pass[half] = _mm512_and_si512(
          pass[half], _mm512_permutex2var_epi8(tables.low[half][k], x, tables.high[half][k]));
    }
  }
  const __m512i either = _mm512_or_si512(pass[0], pass[1]);
  return _mm512_test_epi8_mask(either, either);
}

}  // namespace

// Blocks of 64 places while the loads stay within the text; then the last whole block, ending
// where the loads reach the end, for the places not yet tested; the last kWidth - 1 places one by
// one.
JARVOK_AVX512 std::size_t BucketFilter::nextVector(std::string_view text, std::size_t from) const {
  constexpr std::size_t kReach = kBlock + kWidth - 1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  if (size < kReach || from >= size - kReach) return nextPortable(text, from);
  VectorTables tables;
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t k = 0; k < kWidth; ++k) {
      tables.low[half][k] = _mm512_loadu_si512(sets_[half][k].data());
      tables.high[half][k] = _mm512_loadu_si512(sets_[half][k].data() + 64);
    }
  }
  const auto firstAnchor = [&](std::size_t block, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t place = block + static_cast<std::size_t>(std::countr_zero(mask));
      if (startsAnchor(wholeKeyAt(bytes + place), kWidth)) return place;
    }
    return size;
  };
  std::size_t at = from;
  for (; at + kReach <= size; at += kBlock) {
    const std::uint64_t mask = passingPlaces(bytes + at, tables);
    if (mask == 0) continue;
    const std::size_t place = firstAnchor(at, mask);
    if (place != size) return place;
  }
  const std::size_t last = size - kReach;
  if (at < last + kBlock) {
    const std::size_t place =
        firstAnchor(last, passingPlaces(bytes + last, tables) & (~std::uint64_t{0} << (at - last)));
    if (place != size) return place;
  }
  return nextPortable(text, last + kBlock);
}

#undef JARVOK_AVX512
#else
std::size_t BucketFilter::nextVector(std::string_view text, std::size_t from) const {
  return nextPortable(text, from);
}
#endif

}  // namespace jarvok
