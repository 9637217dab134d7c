// Synthetic packet-radio mail.
#include "corpus.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>

#include "msgbase/index_layout.hpp"

namespace jarvok::bench {
namespace {

// What people write about on a packet-radio mailbox.
const std::vector<std::string>& ordinaryWords() {
  // Built once on the first call, so the references pick() returns into it stay valid. pick()
  // chooses by index: adding, removing or moving a word changes the corpus that each seed gives.
  static const std::vector<std::string> words = {
      "the",         "and",      "for",        "with",      "from",        "this",
      "that",        "have",     "will",       "about",     "there",       "their",
      "would",       "could",    "should",     "antenna",   "contest",     "station",
      "packet",      "node",     "mail",       "forward",   "beacon",      "repeater",
      "power",       "watts",    "yagi",       "dipole",    "coax",        "tuner",
      "licence",     "exam",     "field",      "day",       "net",         "tonight",
      "tomorrow",    "thanks",   "regards",    "hello",     "everyone",    "club",
      "meeting",     "weather",  "report",     "band",      "propagation", "conditions",
      "signal",      "noise",    "frequency",  "channel",   "digipeater",  "gateway",
      "software",    "update",   "version",    "radio",     "receiver",    "transmitter",
      "amplifier",   "battery",  "solar",      "panel",     "mast",        "tower",
      "rotator",     "cable",    "connector",  "soldering", "kit",         "project",
      "build",       "test",     "results",    "monday",    "tuesday",     "wednesday",
      "thursday",    "friday",   "saturday",   "sunday",    "morning",     "evening",
      "summer",      "winter",   "rain",       "snow",      "wind",        "storm",
      "temperature", "degrees",  "north",      "south",     "east",        "west",
      "mountain",    "valley",   "river",      "island",    "portable",    "mobile",
      "handheld",    "vhf",      "uhf",        "shortwave", "qso",         "qsl",
      "card",        "log",      "award",      "grid",      "square",      "locator",
      "satellite",   "pass",     "orbit",      "elements",  "aprs",        "telemetry",
      "digital",     "voice",    "mode",       "modem",     "baud",        "speed",
      "link",        "path",     "route",      "hops",      "message",     "bulletin",
      "board",       "sysop",    "user",       "users",     "new",         "old",
      "good",        "great",    "nice",       "best",      "first",       "last",
      "next",        "week",     "month",      "year",      "time",        "date",
      "hour",        "minutes",  "please",     "note",      "remember",    "check",
      "see",         "read",     "send",       "receive",   "reply",       "question",
      "answer",      "help",     "info",       "list",      "group",       "local",
      "regional",    "national", "emergency",  "service",   "training",    "exercise",
      "volunteer",   "event",    "public",     "safety",    "is",          "are",
      "was",         "we",       "you",        "our",       "my",          "on",
      "at",          "in",       "to",         "of",        "a",           "it",
      "not",         "all",      "any",        "some",      "more",        "less",
      "very",        "here",     "now",        "again",     "still",       "just",
      "working",     "heard",    "worked",     "copy",      "fine",        "strong",
      "weak",        "fading",   "openings",   "sporadic",  "aurora",      "tropo",
      "coverage",    "mailbox",  "forwarding", "partner",   "downtime",    "restart",
      "hardware",    "computer", "keyboard",   "screen",    "printer",     "disk",
      "files",       "upload",   "download",   "archive",   "manual",      "guide",
  };
  return words;
}

// Words a sysop might want to hold messages for. None of them occurs inside an ordinary word.
const std::vector<std::string>& stopWords() {
  // Keep entries in lower case, as makeStopStrings() compares them with the ordinary words byte
  // for byte and throws if one is found inside such a word. With "tax" listed here, for example,
  // "taxi" could not become an ordinary word.
  static const std::vector<std::string> words = {
      "casino",   "lottery",     "jackpot",  "bitcoin",    "crypto",    "forex",       "pharmacy",
      "pills",    "discount",    "bargain",  "prize",      "winner",    "inheritance", "lawyer",
      "banking",  "password",    "invoice",  "refund",     "subscribe", "mortgage",    "loan",
      "profit",   "investment",  "cheap",    "guaranteed", "miracle",   "bonus",       "voucher",
      "giveaway", "millionaire", "offshore", "scam",       "phishing",  "malware",     "hacker",
      "pirate",   "warez",       "keygen",   "torrent",    "politics",  "election",    "propaganda",
      "betting",  "poker",       "roulette", "wager",      "tax",       "insurance",   "diet",
      "slimming", "dating",      "rolex",    "luxury",     "urgent",
  };
  return words;
}

const std::vector<std::string>& callPrefixes() {
  // No prefix is longer than two characters, which keeps callSign() within six: two here, one
  // digit and up to three letters.
  static const std::vector<std::string> prefixes = {
      "DL", "DK", "DJ", "DB", "DO", "G", "M", "F", "ON", "PA", "OE", "I",  "EA", "OH",
      "SM", "LA", "OZ", "SP", "OK", "W", "K", "N", "AA", "KB", "VE", "VK", "ZL", "JA"};
  return prefixes;
}

const std::vector<std::string>& topics() {
  // The repeats are weights: "ALL" fills 3 of the 10 places, so it is picked three times as often
  // as "DX".
  static const std::vector<std::string> names = {"ALL",  "ALL",   "ALL",  "WX",    "DX",
                                                 "KEPS", "AMSAT", "APRS", "SYSOP", "INFO"};
  return names;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return s;
}

// Looks at the first byte only. Text that starts with a digit or a capital comes back as it was,
// so "Re: antenna test" keeps its small "a".
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - ('a' - 'A'));
  return s;
}

std::string styled(std::string s, Style style) {
  switch (style) {
    case Style::upper:
      return folded(s);
    case Style::lower:
      return lower(std::move(s));
    case Style::sentence:
      // Sentence style changes nothing here. Callers that want a capital at the start apply
      // capitalised() first, and call signs inside the text keep their upper case.
      break;
  }
  return s;
}

std::string letters(Random& random, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('A' + random.below(26));
  return out;
}

std::string digits(Random& random, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + random.below(10));
  return out;
}

// Keeps the last two decimal digits with a leading zero: 7 gives "07", 123 gives "23".
std::string twoDigits(std::size_t value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// One token of running text: mostly words, sometimes a number or a call sign.
std::string token(Random& random) {
  // One draw decides the kind, and the limits below are cumulative: 93% words, 2% call signs, 2%
  // numbers such as 145.500, and 3% plain numbers of one to four digits, which may start with 0.
  const double kind = random.unit();
  if (kind < 0.93) return random.pick(ordinaryWords());
  if (kind < 0.95) return callSign(random);
  if (kind < 0.97) return "14" + digits(random, 1) + "." + digits(random, 3);
  return digits(random, 1 + random.below(4));
}

// A sentence of 4 to 14 tokens in the writer's letter case, with its full stop.
std::string sentence(Random& random, Style style) {
  const std::size_t count = 4 + random.below(11);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += random.chance(0.08) ? ", " : " ";
    out += token(random);
  }
  // The second draw happens only when the first fails, so the ends are 80% full stops, 10%
  // question marks and 10% exclamation marks.
  out += random.chance(0.8) ? "." : random.chance(0.5) ? "?" : "!";
  return styled(style == Style::sentence ? capitalised(out) : out, style);
}

}  // namespace

Random::Random(std::uint64_t seed) {
  for (std::uint64_t& word : state_) {
    // The parameter serves as the running counter. Its four values differ and the mixing below
    // maps different inputs to different outputs, so at most one state word can be zero. xoshiro
    // needs this, because from an all-zero state it would return zero for ever.
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    word = z ^ (z >> 31);
  }
}

std::uint64_t Random::next() {
  const auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  // Saved before the XOR steps, since state_[1] is overwritten before this value is used. Those
  // steps also build on each other's results, so their order is part of the algorithm.
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

std::size_t Random::below(std::size_t n) {
  // n must not be zero, as the remainder would be undefined; pick() therefore needs a vector that
  // is not empty.
  return static_cast<std::size_t>(next() % n);
}

double Random::unit() {
  // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never rounds up
  // to 1. Hence chance(0) is always false and chance(1) always true.
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double Random::normal() {
  // Turned round so that u cannot be 0, whose logarithm is minus infinity.
  const double u = 1.0 - unit();  // (0, 1]
  const double v = unit();
  // Box-Muller transform. The matching sine value is not kept, so every call takes exactly two
  // draws and the generator has no state besides state_.
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.14159265358979323846 * v);
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

std::string inSomeCase(Random& random, std::string_view stop) {
  // 40% all capitals, 30% all small letters, and the rest with a capital at the start of each
  // word.
  const double kind = random.unit();
  if (kind < 0.4) return folded(stop);
  if (kind < 0.7) return lower(std::string(stop));
  std::string out = lower(std::string(stop));
  bool wordStart = true;
  for (char& c : out) {
    if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    // Only a blank starts a new word: "jackpot prize" becomes "Jackpot Prize", and "DL4ABC"
    // becomes "Dl4abc". A leading blank, as in a padded stop string, leaves the flag set for the
    // first letter.
    wordStart = c == ' ';
  }
  return out;
}

std::string callSign(Random& random, std::size_t shortestSuffix) {
  // shortestSuffix may be at most 3. A value of 1 gives 1 + (0..2) letters, 2 gives 2 + (0..1),
  // and 4 would call below(0).
  const std::size_t suffix = shortestSuffix + random.below(4 - shortestSuffix);
  return random.pick(callPrefixes()) + digits(random, 1) + letters(random, suffix);
}

std::string bbsCall(Random& random) {
  // Only the prefix's first letter is used, so the result always has six characters: "VK" leads to
  // a call such as "VB0XYZ".
  return random.pick(callPrefixes()).substr(0, 1) + "B0" + letters(random, 3);
}

std::string toAddress(Random& random) {
  return random.chance(0.55) ? random.pick(topics()) : callSign(random);
}

Style pickStyle(Random& random) {
  const double kind = random.unit();
  return kind < 0.6 ? Style::sentence : kind < 0.85 ? Style::upper : Style::lower;
}

std::string title(Random& random) {
  const Style style = pickStyle(random);
  std::string out = random.chance(0.2) ? "Re: " : "";
  const std::size_t count = 2 + random.below(7);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += token(random);
  }
  // Capitalising comes after "Re: " is put in front, so in a reply the first real word stays in
  // small letters.
  out = styled(style == Style::sentence ? capitalised(out) : out, style);
  // A guard for later changes to the vocabulary. Today eight tokens of at most 11 characters,
  // seven blanks and "Re: " come to no more than 99.
  return out.substr(0, 128);
}

std::string forwardingHeaders(Random& random) {
  static const std::vector<std::string> regions = {"#BAY.DEU.EU", "#NRW.DEU.EU",  "#LDN.GBR.EU",
                                                   "#IDF.FRA.EU", "#NH.USA.NOAM", "#NSW.AUS.OC"};
  std::string out;
  const std::size_t lines = 2 + random.below(5);
  for (std::size_t i = 0; i < lines; ++i) {
    // Days stop at 28 so that the date exists in every month. Draws of 2, 4, 9 and 5 for month,
    // day, hour and minute give "R:240305/0905Z".
    out += "R:24" + twoDigits(1 + random.below(12)) + twoDigits(1 + random.below(28)) + "/" +
           twoDigits(random.below(24)) + twoDigits(random.below(60)) + "Z " + digits(random, 5) +
           "@" + bbsCall(random) + "." + random.pick(regions) + " KV V2." + digits(random, 2) +
           "\r\n";
  }
  return out;
}

// Fills `line` with sentences and moves it to `lines` when the next one does not fit. The size is
// a target: the last sentence and the sign-off come on top, and even a size of 0 gives a greeting,
// two empty lines and a sign-off.
std::vector<std::string> textLines(Random& random, std::size_t size, Style style) {
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  const auto add = [&](std::string line) {
    // The 2 stands for the CR LF that the caller puts after each line; the strings returned do not
    // contain it.
    bytes += line.size() + 2;
    lines.push_back(std::move(line));
  };
  add(styled(random.chance(0.5) ? "Hello all," : "Hi " + callSign(random) + ",", style));
  add("");
  std::size_t width = 60 + random.below(20);
  std::string line;
  std::size_t paragraphLines = 0;
  while (bytes + line.size() < size) {
    std::string next = sentence(random, style);
    if (!line.empty() && line.size() + 1 + next.size() > width) {
      add(std::move(line));
      // A moved-from string has unspecified contents, so it must be cleared before it is filled
      // again.
      line.clear();
      // The limit is drawn afresh for each line counted, from 3 to 8. A paragraph can thus end at
      // its fourth counted line and must end at its ninth. Lines made by the splitting loop below
      // are not counted.
      if (++paragraphLines > 3 + random.below(6)) {
        add("");
        paragraphLines = 0;
      }
    }
    // A sentence longer than the width is broken at its blanks.
    while (next.size() > width) {
      // The search starts at index `width`, so a piece may fill the width exactly. With width 60
      // and blanks at 54 and 61, the cut is 54: the line gets characters 0 to 53 and the rest
      // starts at 55.
      std::size_t cut = next.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      if (!line.empty()) line += ' ';
      line.append(next, 0, cut);
      add(std::move(line));
      line.clear();
      next = next.substr(std::min(next.size(), cut + 1));
    }
    if (!line.empty()) line += ' ';
    line += next;
  }
  if (!line.empty()) add(std::move(line));
  add("");
  add(styled("73 de " + callSign(random), style));
  return lines;
}

std::size_t bodySize(Random& random) {
  // The usual branch is log-normal: a normal value of 0 gives the median of 1500, +1 about 2733
  // and -1 about 823. The 2% branch spreads evenly from 5000 to 30000 and supplies most of the
  // long tail.
  double size = random.chance(0.02) ? 5000.0 + random.unit() * 25000.0
                                    : 1500.0 * std::exp(0.6 * random.normal());
  size = std::clamp(size, 200.0, 30000.0);
  return static_cast<std::size_t>(size);
}

bool plantBetweenWords(Random& random, std::string& line, std::string_view stop) {
  std::vector<std::size_t> blanks;
  // Starting at 1 and testing i + 1 keeps both neighbours inside the line, and does not wrap round
  // on an empty one.
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    if (line[i] == ' ' && line[i - 1] != ' ' && line[i + 1] != ' ') blanks.push_back(i);
  }
  if (blanks.empty()) return false;
  std::string piece = inSomeCase(random, stop);
  // A padded stop string brings its own blanks, and they are not doubled. Planting "loan" or "
  // loan " in "good day" gives "good loan day" either way, so the padded form is matched too.
  // `stop` must not be empty, because front() needs a character.
  if (piece.front() != ' ') piece.insert(piece.begin(), ' ');
  if (piece.back() != ' ') piece.push_back(' ');
  line.replace(random.pick(blanks), 1, piece);
  return true;
}

std::vector<StopString> makeStopStrings(Random& random, std::size_t count) {
  // Guard the vocabularies: a stop word inside an ordinary word would make hits nobody planted.
  for (const std::string& stop : stopWords()) {
    for (const std::string& word : ordinaryWords()) {
      if (word.find(stop) != std::string::npos) {
        throw std::logic_error("stop word " + stop + " occurs in " + word);
      }
    }
  }
  std::vector<StopString> out;
  std::set<std::string> seen;
  // Repeats are dropped and drawn again, so the loop runs until `count` different strings exist.
  // The word list alone would soon run out; phrases and call signs supply the variety for large
  // counts.
  while (out.size() < count) {
    const double kind = random.unit();
    // Drawn even when the call sign branch does not use it. Moving this draw into the branches
    // would shift the random sequence and change the corpus for a given seed.
    const std::string word = random.pick(stopWords());
    StopString stop;
    if (kind < 0.45) {
      stop.search = inSomeCase(random, word);
      stop.raw = stop.search;
    } else if (kind < 0.65) {
      stop.search = inSomeCase(random, word + " " + random.pick(stopWords()));
      stop.raw = stop.search;
    } else if (kind < 0.85) {
      stop.search = callSign(random, 2);
      stop.raw = stop.search;
    } else {
      stop.search = ' ' + inSomeCase(random, word);
      stop.search += ' ';
      // The list form wraps the padded text in percent signs: the search text " loan " is written
      // as "% loan %".
      stop.raw = '%' + stop.search;
      stop.raw += '%';
    }
    // Compared in upper case, so "Loan" and "LOAN" count as one. Blanks do count: "loan" and "
    // loan " can both be in the list.
    if (seen.insert(folded(stop.search)).second) out.push_back(stop);
  }
  return out;
}

namespace {

// Stores a length byte and, at a separate offset, the text cut to `width`. The width must not
// exceed 255, or the length would not fit its byte. Bytes after the text are left alone and rely
// on the record having been zeroed.
void putText(IndexRecordBytes& record, std::size_t lengthOffset, std::size_t offset,
             std::size_t width, std::string_view text) {
  const std::size_t length = std::min(text.size(), width);
  record[lengthOffset] = static_cast<unsigned char>(length);
  for (std::size_t i = 0; i < length; ++i) record[offset + i] = static_cast<unsigned char>(text[i]);
}

}  // namespace

IndexRecordBytes indexRecord(unsigned number, unsigned status, std::string_view to,
                             std::string_view from, std::string_view title) {
  namespace layout = index_layout;
  IndexRecordBytes record{};
  // Low byte first: 4660 (0x1234) is stored as 0x34, 0x12. Higher bits are dropped, so 65536 would
  // be stored as 0.
  record[layout::kNumberOffset] = static_cast<unsigned char>(number & 0xFF);
  record[layout::kNumberOffset + 1] = static_cast<unsigned char>(number >> 8 & 0xFF);
  record[layout::kStatusOffset] = static_cast<unsigned char>(status);
  putText(record, layout::kToLengthOffset, layout::kToOffset, layout::kToWidth, to);
  putText(record, layout::kFromLengthOffset, layout::kFromOffset, layout::kFromWidth, from);
  // jarvok_floor skips a record with an odd status that lacks this marker, so without it the held
  // messages would drop out of its walk.
  if (status % 2 == 1) record[layout::kHoldMarkerOffset] = layout::kHoldMarker;
  putText(record, layout::kTitleLengthOffset, layout::kTitleOffset, layout::kTitleWidth, title);
  return record;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps the CR LF pairs and index bytes unchanged on every platform. The directory
  // must already exist, as opening a stream does not create it.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too: it sets the stream's fail state, and write() then does
  // nothing.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace jarvok::bench
