// The stop matcher alone, over message texts without a hit (every field read to its end): 1, 10
// and 99 stop strings, 1 KB and 32 KB texts, in bytes per second: as a run reads them (the pair
// filter with the vector kernel), with the filter's portable kernel, and with the automaton
// alone. The entry-by-entry rule runs over the same cases for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "corpus.hpp"
#include "screening/match_rule.hpp"
#include "screening/stop_matcher.hpp"

namespace bench = jarvok::bench;

namespace {

struct Case {
  std::vector<std::string> searchTexts;
  std::string to = "ALL";
  std::string title;
  std::string text;
};

// A stop list of `strings` entries and a message of about `size` bytes holding none of them.
Case makeCase(std::size_t strings, std::size_t size) {
  bench::Random random(strings * 100003 + size);
  Case c;
  for (const bench::StopString& stop : bench::makeStopStrings(random, strings)) {
    c.searchTexts.push_back(stop.search);
  }
  const jarvok::StopMatcher matcher(c.searchTexts);
  do {
    c.title = bench::title(random);
    c.text = "\r\n";
    for (const std::string& line : bench::textLines(random, size, bench::pickStyle(random))) {
      if (c.text.size() + line.size() + 2 > size) break;
      c.text += line + "\r\n";
    }
  } while (matcher.match(c.to, c.title, c.text));
  return c;
}

void setCounters(benchmark::State& state, const Case& c) {
  const auto bytes = c.to.size() + c.title.size() + c.text.size();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["text_bytes"] = static_cast<double>(c.text.size());
}

void matchWith(benchmark::State& state, jarvok::StopMatcher::Reading reading) {
  const Case c =
      makeCase(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const jarvok::StopMatcher matcher(c.searchTexts, reading);
  for (auto _ : state) benchmark::DoNotOptimize(matcher.match(c.to, c.title, c.text));
  setCounters(state, c);
}

void BM_StopMatcher(benchmark::State& state) {
  matchWith(state, jarvok::StopMatcher::Reading::best);
}

void BM_PortableFilter(benchmark::State& state) {
  matchWith(state, jarvok::StopMatcher::Reading::portableFilter);
}

void BM_AutomatonOnly(benchmark::State& state) {
  matchWith(state, jarvok::StopMatcher::Reading::automatonOnly);
}

void BM_EntryByEntry(benchmark::State& state) {
  const Case c =
      makeCase(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(jarvok::matchMessage(c.searchTexts, c.to, c.title, c.text));
  setCounters(state, c);
}

void BM_BuildStopMatcher(benchmark::State& state) {
  const Case c = makeCase(static_cast<std::size_t>(state.range(0)), 1024);
  for (auto _ : state) {
    const jarvok::StopMatcher matcher(c.searchTexts);
    benchmark::DoNotOptimize(&matcher);
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const long strings : {1, 10, 99}) {
    for (const long size : {1024, 32 * 1024}) b->Args({strings, size});
  }
  b->ArgNames({"strings", "bytes"});
}

}  // namespace

BENCHMARK(BM_StopMatcher)->Apply(sizes);
BENCHMARK(BM_PortableFilter)->Apply(sizes);
BENCHMARK(BM_AutomatonOnly)->Apply(sizes);
BENCHMARK(BM_EntryByEntry)->Apply(sizes);
BENCHMARK(BM_BuildStopMatcher)->Arg(1)->Arg(10)->Arg(99)->ArgName("strings");

BENCHMARK_MAIN();
