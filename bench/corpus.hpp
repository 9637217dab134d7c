// Synthetic packet-radio mail for the benchmarks: stop strings, message texts, forwarding
// headers, call signs and titles.
//
// Everything is deterministic for a seed: the random source and the distributions are written
// out here rather than taken from the standard library, whose distributions differ between
// implementations. Ordinary text is made from a vocabulary that holds none of the stop words, so
// a stop string occurs in a message only where one is planted (the generator still checks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/index_layout.hpp"

namespace jarvok::bench {

// xoshiro256**, seeded through splitmix64.
class Random {
 public:
  explicit Random(std::uint64_t seed);
  std::uint64_t next();
  std::size_t below(std::size_t n);  // 0 .. n-1; n > 0
  double unit();                     // [0, 1)
  double normal();                   // mean 0, deviation 1
  bool chance(double probability) { return unit() < probability; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_[4];
};

// How a message's writer uses letter case.
enum class Style { sentence, upper, lower };

struct StopString {
  std::string raw;     // as written in the stop list
  std::string search;  // the text searched for (percent padding resolved)
};

// `count` distinct stop strings: words, phrases, call signs, some with percent padding, in mixed
// letter case.
std::vector<StopString> makeStopStrings(Random& random, std::size_t count);

// Up to 6 characters, e.g. DL4ABC: a prefix, a digit, 1 to 3 letters (at least `shortestSuffix`).
std::string callSign(Random& random, std::size_t shortestSuffix = 1);
std::string bbsCall(Random& random);    // a mailbox call, e.g. DB0KVX
std::string toAddress(Random& random);  // ALL, a topic or a call sign; up to 6 characters
std::string title(Random& random);      // up to 128 bytes
Style pickStyle(Random& random);

// 2 to 6 "R:" forwarding header lines, each ended by CR LF.
std::string forwardingHeaders(Random& random);
// Lines of ordinary text ended by CR LF, about `size` bytes in all.
std::vector<std::string> textLines(Random& random, std::size_t size, Style style);
// A body size: median about 1.5 KB, with a long tail up to 30 KB.
std::size_t bodySize(Random& random);

// `line` with `stop` set in between two of its words (in the writer's letter case); false when
// the line has no blank between words.
bool plantBetweenWords(Random& random, std::string& line, std::string_view stop);
// `stop` in a letter case a writer might use.
std::string inSomeCase(Random& random, std::string_view stop);

// a-z as A-Z, every other byte as it is.
std::string folded(std::string_view text);

// The index record of message `number` (below 65,536): its status, To address, From call and
// title (each cut to its field's width), the hold marker where the status is odd.
IndexRecordBytes indexRecord(unsigned number, unsigned status, std::string_view to,
                             std::string_view from, std::string_view title);
// Writes `bytes` as the whole file at `path`; throws std::runtime_error when it cannot.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace jarvok::bench
