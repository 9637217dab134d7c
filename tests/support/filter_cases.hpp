// Shared by the tests of the stop matcher's filters (pair_filter.hpp, bucket_filter.hpp): every
// candidate a filter gives in a text, a-z folded as the matcher folds them, and seeded random
// bytes from a small pool, so that anchors and their near misses occur often.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace jarvok::testing {

// The text with a-z as A-Z, every other byte as it is.
inline std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return s;
}

// Every candidate of `filter` in `text` at or after `from`, in order.
template <typename Filter>
std::vector<std::size_t> candidates(const Filter& filter, std::string_view text,
                                    std::size_t from = 0) {
  std::vector<std::size_t> out;
  for (std::size_t at = filter.next(text, from); at < text.size(); at = filter.next(text, at + 1)) {
    out.push_back(at);
  }
  return out;
}

class RandomBytes {
 public:
  RandomBytes(std::uint64_t seed, std::string pool) : random_(seed), pool_(std::move(pool)) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::string bytes(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += pool_[below(pool_.size())];
    return out;
  }
  // `s` with each letter's case turned round or not, by chance.
  std::string flipped(std::string s) {
    for (char& c : s) {
      if (below(2) == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        c = static_cast<char>(c ^ 0x20);
      }
    }
    return s;
  }
  // `length` random bytes with up to three of `entries` planted in them.
  std::string text(std::size_t length, const std::vector<std::string>& entries) {
    std::string out = bytes(length);
    for (std::size_t k = below(4); k > 0; --k) {
      out.insert(below(out.size() + 1), flipped(entries[below(entries.size())]));
    }
    return out;
  }

 private:
  std::mt19937_64 random_;
  std::string pool_;
};

}  // namespace jarvok::testing
