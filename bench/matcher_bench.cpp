// The stop matcher alone, over message texts without a hit (every field read to its end): 1, 10
// and 99 stop strings, 1 KB and 32 KB texts, in bytes per second: as a run reads them (the pair
// filter with the vector kernel), with the filter's portable kernel, and with the automaton
// alone. The entry-by-entry rule runs over the same cases for comparison, and so does Hyperscan
// (a library made for many literals at once) when it was found at the build: the same strings,
// caseless, each field scanned with the lowest entry kept, as the matcher does.
#include <benchmark/benchmark.h>

#ifdef JARVOK_BENCH_HYPERSCAN
#include <hs/hs.h>

#include <stdexcept>
#endif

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

void BM_GramFilter(benchmark::State& state) {
  matchWith(state, jarvok::StopMatcher::Reading::gramFilter);
}

void BM_BucketFilter(benchmark::State& state) {
  matchWith(state, jarvok::StopMatcher::Reading::bucketFilter);
}

void BM_PortableBucketFilter(benchmark::State& state) {
  matchWith(state, jarvok::StopMatcher::Reading::portableBucketFilter);
}

void BM_EntryByEntry(benchmark::State& state) {
  const Case c =
      makeCase(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(jarvok::matchMessage(c.searchTexts, c.to, c.title, c.text));
  setCounters(state, c);
}

#ifdef JARVOK_BENCH_HYPERSCAN
// The lowest entry (0-based) a scan met, and where it first ended; the scan stops at entry 0.
struct HyperscanFind {
  unsigned lowest = ~0u;
  unsigned long long end = 0;
};

int onHyperscanMatch(unsigned id, unsigned long long, unsigned long long to, unsigned,
                     void* context) {
  auto* find = static_cast<HyperscanFind*>(context);
  if (id < find->lowest) *find = {id, to};
  return id == 0 ? 1 : 0;
}

void BM_Hyperscan(benchmark::State& state) {
  const Case c =
      makeCase(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  std::vector<const char*> texts;
  std::vector<std::size_t> lengths;
  std::vector<unsigned> flags;
  std::vector<unsigned> ids;
  for (const std::string& text : c.searchTexts) {
    texts.push_back(text.data());
    lengths.push_back(text.size());
    flags.push_back(HS_FLAG_CASELESS);
    ids.push_back(static_cast<unsigned>(ids.size()));
  }
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                           static_cast<unsigned>(texts.size()), HS_MODE_BLOCK, nullptr, &database,
                           &error) != HS_SUCCESS) {
    throw std::runtime_error(error->message);
  }
  hs_scratch_t* scratch = nullptr;
  hs_alloc_scratch(database, &scratch);
  for (auto _ : state) {
    HyperscanFind find;
    for (const std::string* field : {&c.to, &c.title, &c.text}) {
      hs_scan(database, field->data(), static_cast<unsigned>(field->size()), 0, scratch,
              onHyperscanMatch, &find);
    }
    benchmark::DoNotOptimize(find);
  }
  hs_free_scratch(scratch);
  hs_free_database(database);
  setCounters(state, c);
}
#endif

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
BENCHMARK(BM_GramFilter)->Apply(sizes);
BENCHMARK(BM_BucketFilter)->Apply(sizes);
BENCHMARK(BM_PortableBucketFilter)->Apply(sizes);
BENCHMARK(BM_EntryByEntry)->Apply(sizes);
#ifdef JARVOK_BENCH_HYPERSCAN
BENCHMARK(BM_Hyperscan)->Apply(sizes);
#endif
BENCHMARK(BM_BuildStopMatcher)->Arg(1)->Arg(10)->Arg(99)->ArgName("strings");

BENCHMARK_MAIN();
