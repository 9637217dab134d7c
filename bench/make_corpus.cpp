// make_corpus: writes a host folder of synthetic mail for the benchmarks.
//
//   make_corpus --messages N --strings K --hit-rate F --seed S --out DIR
//               [--high-water H] [--sysop CALL]
//
// DIR (which must not exist or be empty) gets the host's parameter file PARMS.KV, the message
// index MSGINDEX.KV with records 1..N (record n is message n; record 1 is a dummy that no run
// reads), the bodies MAIL/KV<n>.MSG of messages 2..N, the stop list JARVOK/STOPLIST.CFG with K
// strings and the high-water mark H (default 0), and for comparisons with other search tools
// stop-strings.txt (each search text folded to upper case, one per line, LF ends) and
// corpus-summary.txt (what was made, and how many messages a run must hold). The same options
// give the same bytes.
//
// About the fraction F of the messages get one stop string planted in the To address, the
// subject or the text; the others are checked to hold none. Statuses are mostly 0, some held
// (odd), a few above 33, and some messages are from the sysop.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "msgbase/index_layout.hpp"
#include "screening/stop_matcher.hpp"

namespace fs = std::filesystem;
namespace bench = jarvok::bench;
namespace layout = jarvok::index_layout;

namespace {

struct Options {
  std::size_t messages = 20000;
  std::size_t strings = 99;
  double hitRate = 0.02;
  std::uint64_t seed = 1;
  unsigned highWater = 0;
  std::string sysop = "G4KVS";
  fs::path out;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "make_corpus: " << problem << "\n"
            << "usage: make_corpus --messages N --strings K --hit-rate F --seed S --out DIR\n"
            << "                   [--high-water H] [--sysop CALL]\n";
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    if (i + 1 >= argc) usage("missing value after " + name);
    const std::string value = argv[i + 1];
    try {
      if (name == "--messages")
        options.messages = std::stoul(value);
      else if (name == "--strings")
        options.strings = std::stoul(value);
      else if (name == "--hit-rate")
        options.hitRate = std::stod(value);
      else if (name == "--seed")
        options.seed = std::stoull(value);
      else if (name == "--high-water")
        options.highWater = static_cast<unsigned>(std::stoul(value));
      else if (name == "--sysop")
        options.sysop = value;
      else if (name == "--out")
        options.out = value;
      else
        usage("unknown option " + name);
    } catch (const std::logic_error&) {
      usage("bad value for " + name + ": " + value);
    }
  }
  if (options.out.empty()) usage("--out is required");
  if (options.messages < 2 || options.messages > 65535) usage("--messages must be 2 to 65535");
  if (options.hitRate < 0 || options.hitRate > 1) usage("--hit-rate must be 0 to 1");
  if (options.sysop.empty() || options.sysop.size() > layout::kFromWidth) {
    usage("--sysop must be 1 to 6 characters");
  }
  return options;
}

// One message as the host stores it.
struct Message {
  unsigned status = 0;
  std::string to;
  std::string from;
  std::string title;
  std::string headers;  // the forwarding header lines
  std::string text;     // after the headers: the empty line, then the text
  bool planted = false;
};

jarvok::IndexRecordBytes indexRecord(unsigned number, const Message& message) {
  return bench::indexRecord(number, message.status, message.to, message.from, message.title);
}

// Mostly new (0), some read or forwarded (even, up to 32), some held (odd, up to 33), a few
// above 33 (killed or archived).
unsigned pickStatus(bench::Random& random) {
  const double kind = random.unit();
  if (kind < 0.86) return 0;
  if (kind < 0.90) return 2 * static_cast<unsigned>(1 + random.below(16));
  if (kind < 0.97) return 2 * static_cast<unsigned>(random.below(17)) + 1;
  return 34 + static_cast<unsigned>(random.below(222));
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Plants `stop` in the To address (when it fits), the subject or the text.
void plant(bench::Random& random, Message& message, const std::string& stop) {
  const bool fitsTo = stop.size() <= layout::kToWidth && stop.front() != ' ';
  const double where = random.unit();
  if (fitsTo && where < 0.2) {
    message.to = bench::inSomeCase(random, stop);
    return;
  }
  if (where < 0.5 && message.title.size() + stop.size() + 2 <= layout::kTitleWidth &&
      bench::plantBetweenWords(random, message.title, stop)) {
    return;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < message.text.size()) {
    const std::size_t end = message.text.find("\r\n", start);
    lines.push_back(message.text.substr(start, end - start));
    start = end + 2;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (bench::plantBetweenWords(random, lines[random.below(lines.size())], stop)) {
      message.text = joinedLines(lines);
      return;
    }
  }
  message.title = bench::inSomeCase(random, stop);  // no line had two words
}

Message makeMessage(bench::Random& random, const Options& options) {
  Message message;
  message.status = pickStatus(random);
  message.to = bench::toAddress(random);
  message.from = random.chance(0.04) ? options.sysop : bench::callSign(random);
  message.title = bench::title(random);
  message.headers = bench::forwardingHeaders(random);
  const std::size_t size = bench::bodySize(random);
  const std::size_t textSize = size > message.headers.size() ? size - message.headers.size() : 0;
  message.text = "\r\n" + joinedLines(bench::textLines(random, textSize, bench::pickStyle(random)));
  return message;
}

// A message without a planted stop string that holds none anywhere (headers included), or one
// with a stop string planted.
Message makeCheckedMessage(bench::Random& random, const Options& options,
                           const std::vector<bench::StopString>& stops,
                           const jarvok::StopMatcher& matcher) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    Message message = makeMessage(random, options);
    if (!stops.empty() && random.chance(options.hitRate)) {
      plant(random, message, random.pick(stops).search);
      message.planted = true;
      return message;
    }
    if (!matcher.match(message.to, message.title, message.headers + message.text)) return message;
  }
  throw std::runtime_error("could not make a message without a stop string");
}

bool screened(const Message& message, unsigned number, const Options& options) {
  return message.status <= 33 && message.status % 2 == 0 && number > options.highWater &&
         message.from != options.sysop;
}

void writeCorpus(const Options& options) {
  if (fs::exists(options.out) && !fs::is_empty(options.out)) {
    throw std::runtime_error(options.out.string() + " exists and is not empty");
  }
  fs::create_directories(options.out / "MAIL");
  fs::create_directories(options.out / "JARVOK");
  bench::Random random(options.seed);

  const std::vector<bench::StopString> stops = bench::makeStopStrings(random, options.strings);
  std::vector<std::string> searchTexts;
  std::string stopList = " " + std::to_string(options.highWater) + "\r\n";
  std::string plainStrings;
  for (const bench::StopString& stop : stops) {
    searchTexts.push_back(stop.search);
    stopList += stop.raw + "\r\n";
    plainStrings += bench::folded(stop.search) + "\n";
  }
  const jarvok::StopMatcher matcher(searchTexts);
  bench::writeFile(options.out / "JARVOK" / "STOPLIST.CFG", stopList);
  bench::writeFile(options.out / "stop-strings.txt", plainStrings);
  bench::writeFile(options.out / "PARMS.KV",
                   ";JARVOK_DIR = JARVOK\\\r\nKV_SIGN = " + options.sysop +
                       "\r\nMSG_FILE = MSGINDEX.KV\r\nMSG_DIR = MAIL\\\r\n");

  std::string index;
  index.reserve(options.messages * jarvok::kIndexRecordLength);
  Message dummy;
  dummy.to = "ALL";
  dummy.from = options.sysop;
  dummy.title = "Mailbox index";
  std::size_t planted = 0, screenedCount = 0, mustHold = 0, bodyBytes = 0;
  for (unsigned number = 1; number <= options.messages; ++number) {
    const Message message =
        number == 1 ? dummy : makeCheckedMessage(random, options, stops, matcher);
    const auto record = indexRecord(number, message);
    index.append(reinterpret_cast<const char*>(record.data()), record.size());
    if (number == 1) continue;
    const std::string body = message.headers + message.text;
    bench::writeFile(options.out / "MAIL" / ("KV" + std::to_string(number) + ".MSG"), body);
    bodyBytes += body.size();
    planted += message.planted ? 1 : 0;
    if (screened(message, number, options)) {
      ++screenedCount;
      if (matcher.match(message.to, message.title, message.text)) ++mustHold;
    }
  }
  bench::writeFile(options.out / "MSGINDEX.KV", index);

  std::string summary;
  summary += "messages " + std::to_string(options.messages) + "\n";
  summary += "strings " + std::to_string(stops.size()) + "\n";
  summary += "seed " + std::to_string(options.seed) + "\n";
  summary += "body-bytes " + std::to_string(bodyBytes) + "\n";
  summary += "planted " + std::to_string(planted) + "\n";
  summary += "screened " + std::to_string(screenedCount) + "\n";
  summary += "must-hold " + std::to_string(mustHold) + "\n";
  bench::writeFile(options.out / "corpus-summary.txt", summary);
  std::cout << summary;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    writeCorpus(parseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::cerr << "make_corpus: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
