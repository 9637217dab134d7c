// The reference of one whole run; see run_reference.hpp. Each function below is one rule.
#include "run_reference.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "base/version.hpp"
#include "run/run_driver.hpp"
#include "screening/match_rule.hpp"

namespace jarvok::fuzz {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr char kEndOfFile = '\x1a';

// ---- Bytes -----------------------------------------------------------------------------------

// Upper-casing changes the bytes a to z only.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A file's bytes up to its first byte 26, which ends a text file.
std::string_view beforeEndOfFile(std::string_view bytes) {
  return bytes.substr(0, bytes.find(kEndOfFile));
}

// ---- The folder ------------------------------------------------------------------------------

std::string joined(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto upperByte = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperByte(a[i]) != upperByte(b[i])) return false;
  }
  return true;
}

// The name standing for `name` in `folder`: the exact name when it is there, else the lowest in
// byte order of those equal to it without regard to letter case; nothing when there is none.
// `folderOnly` looks at folders only.
std::optional<std::string> entryFor(const HostTree& tree, const std::string& folder,
                                    std::string_view name, bool folderOnly) {
  const std::string exact = joined(folder, name);
  if (tree.folders.count(exact) != 0 ||
      (!folderOnly && (tree.files.count(exact) != 0 || tree.links.count(exact) != 0))) {
    return exact;
  }
  const std::string* found = nullptr;
  auto consider = [&](const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string_view parent =
        slash == npos ? std::string_view() : std::string_view(path).substr(0, slash);
    const std::string_view last =
        slash == npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (parent != folder || !sameIgnoringCase(last, name)) return;
    if (found == nullptr || path < *found) found = &path;
  };
  for (const auto& path : tree.folders) consider(path);
  if (!folderOnly) {
    for (const auto& [path, bytes] : tree.files) consider(path);
    for (const auto& [path, target] : tree.links) consider(path);
  }
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == npos ? std::string() : path.substr(0, slash);
}

// Where a chain of links ends: the path they name, exactly as written (at most 8 links).
std::string followed(const HostTree& tree, std::string path) {
  for (int hops = 0; hops < 8; ++hops) {
    const auto link = tree.links.find(path);
    if (link == tree.links.end()) break;
    path = joined(folderOf(path), link->second);
  }
  return path;
}

struct Located {
  bool outside = false;  // from the root, or through "." or "..": not followed
  bool isLink = false;   // the name is a link; what follows tells of the file it names
  int failure = 0;       // the path cannot be used: the failure it raises
  bool exists = false;
  bool isFolder = false;  // opening it raises 75, as for anything that is not a regular file
  std::string hostPath;   // when it exists, the file found; else the name it would be created as
};

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A byte no DOS name holds: the control bytes, a colon and < > | " * ?.
bool isForbiddenNameByte(char c) {
  return static_cast<unsigned char>(c) < 32 || std::string_view(":<>|\"*?").find(c) != npos;
}

// The failure a path raises before any folder is looked at: 52 for an empty path or one naming
// no file (it ends in a separator), 68 for a drive (none is mapped), 64 for a forbidden byte.
int pathFailure(std::string_view dosPath) {
  if (dosPath.empty()) return failure::kBadFileNumber;
  if (dosPath.size() >= 2 && dosPath[1] == ':' && isDriveLetter(dosPath[0])) {
    return failure::kDeviceUnavailable;
  }
  if (std::any_of(dosPath.begin(), dosPath.end(), isForbiddenNameByte)) {
    return failure::kBadFileName;
  }
  if (dosPath.find_last_of("\\/") == dosPath.size() - 1) return failure::kBadFileNumber;
  return 0;
}

// A DOS path: `\` and `/` separate the parts, empty parts are skipped, each part is found exactly
// or else without regard to letter case; a folder missing on the way raises 76.
Located locate(const HostTree& tree, std::string_view dosPath) {
  Located out;
  out.failure = pathFailure(dosPath);
  if (out.failure != 0) return out;
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at <= dosPath.size();) {
    const std::size_t cut = std::min(dosPath.find_first_of("\\/", at), dosPath.size());
    if (cut > at) parts.push_back(dosPath.substr(at, cut - at));
    at = cut + 1;
  }
  out.outside = dosPath.find_first_of("\\/") == 0 ||
                std::any_of(parts.begin(), parts.end(),
                            [](std::string_view part) { return part == "." || part == ".."; });
  std::string folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto next = entryFor(tree, folder, parts[i], true);
    if (!next) {
      out.failure = failure::kPathNotFound;
      return out;
    }
    folder = *next;
  }
  const auto found = entryFor(tree, folder, parts.back(), false);
  out.isLink = found && tree.links.count(*found) != 0;
  out.hostPath = found ? followed(tree, *found) : joined(folder, parts.back());
  out.isFolder = tree.folders.count(out.hostPath) != 0;
  out.exists = tree.files.count(out.hostPath) != 0 || out.isFolder;
  return out;
}

// ---- The stream console -----------------------------------------------------------------------

// Standard output as a stream: an item that does not fit in what is left of the 80 columns is
// preceded by CR LF unless at column 1, and is then written whole; positioning is left out.
class StreamConsole {
 public:
  void item(std::string_view text) {
    const auto length = static_cast<int>(text.size());
    if (length > std::max(0, kPastTheEnd - column_) && column_ != 1) lineEnd();
    bytes_.append(text);
    column_ = std::min(column_ + length, kPastTheEnd);
  }
  void lineEnd() {
    bytes_.append("\r\n");
    column_ = 1;
  }
  void bell() { bytes_.push_back('\a'); }
  const std::string& bytes() const { return bytes_; }

 private:
  static constexpr int kPastTheEnd = 81;
  std::string bytes_;
  int column_ = 1;
};

// ---- Date and time ---------------------------------------------------------------------------

std::string twoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

std::string dateOf(const LocalTime& t) {
  std::string year = std::to_string(t.year);
  year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
  return twoDigits(t.month) + "-" + twoDigits(t.day) + "-" + year;
}

// Rounded to the nearest second; the hour does not wrap.
std::string timeOf(const LocalTime& t) {
  const int seconds = t.hour * 3600 + t.minute * 60 + t.second + (t.hundredths >= 50 ? 1 : 0);
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
         twoDigits(seconds % 60);
}

// ---- Console lines ---------------------------------------------------------------------------

std::string first80(std::string line) {
  line.resize(std::min<std::size_t>(line.size(), 80));
  return line;
}

std::string startLine() {
  return first80("SRV>:Jarvok " + std::string(kVersionText) + " processing  started" +
                 std::string(kAuthorshipNotice) + std::string(10, ' '));
}

std::string endLine(const LocalTime& now, int held) {
  return first80("SRV>:Jarvok ran at (" + timeOf(now) + ") " +
                 numberText(static_cast<float>(held)) + " Files processed " + std::string(30, ' '));
}

// Control bytes: below 32, and 127.
bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// A name from the host's files as the console shows it: each control byte as \xHH.
std::string controlsAsHex(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (!isControl(c)) {
      out.push_back(c);
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// A record's text as the report writes it: each control byte as a blank.
std::string controlsAsBlanks(std::string text) {
  for (char& c : text) {
    if (isControl(c)) c = ' ';
  }
  return text;
}

void couldNotFindLines(StreamConsole& console, std::string_view name) {
  console.item("SRV>:Couldn't find ");
  console.item(controlsAsHex(name));
  console.lineEnd();
  console.item("SRV>:Jarvok processing ended." + std::string(40, ' '));
  console.lineEnd();
}

void errorLines(StreamConsole& console, int number, std::string_view digits) {
  console.bell();
  console.item("Error #");
  console.item(printedNumber(static_cast<float>(number)));
  console.item("Msg.# ");
  console.item(digits);
  console.item(" Aborted ");
  console.lineEnd();
  console.lineEnd();
}

// ---- The parameter file ----------------------------------------------------------------------

// A line ends at a CR (an LF right after it belongs to the line end); an LF that does not follow
// a CR stays in the line, and so does a CR right after such an LF. NUL bytes are dropped.
std::vector<std::string> parameterLines(std::string_view bytes) {
  bytes = beforeEndOfFile(bytes);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && i + 1 < bytes.size() && bytes[i + 1] == '\r') {
      line.append("\n\r");
      ++i;
    } else if (bytes[i] == '\r') {
      lines.push_back(line);
      line.clear();
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (bytes[i] != '\0') {
      line.push_back(bytes[i]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Parameters {
  std::string stopDirectory;
  std::string sysopCall;
  std::string indexPath;
  std::string messageDirectory;
};

// Upper-cased, after the first "=" (the whole line without one), 60 characters at most, then
// trailing and leading blanks removed.
std::string parameterValueOf(std::string_view line) {
  const std::string text = upper(line);
  const std::size_t equals = text.find('=');
  std::string_view value(text);
  if (equals != npos) value.remove_prefix(equals + 1);
  value = value.substr(0, 60);
  return std::string(withoutLeadingBlanks(withoutTrailingBlanks(value)));
}

// The keys in the order they are tried; every key but ";JARVOK_DIR" counts, and reading stops
// once three counted lines were read.
Parameters readParameters(std::string_view bytes) {
  Parameters p;
  struct Key {
    std::string_view name;
    std::string* value;
    bool counts;
  };
  const Key keys[] = {{";JARVOK_DIR", &p.stopDirectory, false},
                      {"KV_SIGN", &p.sysopCall, true},
                      {"MSG_FILE", &p.indexPath, true},
                      {"MSG_DIR", &p.messageDirectory, true}};
  int counted = 0;
  for (const std::string& whole : parameterLines(bytes)) {
    const std::string_view line = withoutLeadingBlanks(whole);
    const std::string start = upper(line);
    for (const Key& key : keys) {
      if (!std::string_view(start).starts_with(key.name)) continue;
      *key.value = parameterValueOf(line);
      counted += key.counts ? 1 : 0;
      break;
    }
    if (counted >= 3) break;
  }
  return p;
}

// ---- The stop list ---------------------------------------------------------------------------

// The stop list's items, read by their rules: lines end at CR LF, a lone CR or a lone LF; a comma
// ends an item too; a quoted item runs to the next quote; NUL bytes are dropped.
class ItemReader {
 public:
  explicit ItemReader(std::string_view bytes) : bytes_(beforeEndOfFile(bytes)) {}

  bool atEnd() const { return at_ >= bytes_.size(); }
  void skipBlanks() {
    while (!atEnd() && bytes_[at_] == ' ') ++at_;
  }
  std::string item() {
    skipBlanks();
    const bool quoted = takeIf('"');
    std::string text;
    if (quoted) {
      while (!atEnd() && bytes_[at_] != '"') keep(text, bytes_[at_++]);
      takeIf('"');
      skipBlanks();
      if (!takeIf(',')) lineEnd();
    } else {
      while (!atEnd() && !takeIf(',') && !lineEnd()) keep(text, bytes_[at_++]);
    }
    const std::size_t first = text.find_first_not_of(" \t\n");
    text.erase(0, first == npos ? text.size() : first);
    if (!quoted) text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

 private:
  bool takeIf(char c) {
    if (atEnd() || bytes_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Consumes one line end: CR LF, a lone CR or a lone LF.
  bool lineEnd() {
    if (takeIf('\r')) {
      takeIf('\n');
      return true;
    }
    return takeIf('\n');
  }
  static void keep(std::string& text, char c) {
    if (c != '\0') text.push_back(c);
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct StopList {
  float mark = 0;
  std::vector<std::string> entries;  // every entry, the ones past the 99th included
};

struct HeaderMark {
  float value = 0;
  bool hasDigits = false;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "&H" and up to four hexadecimal digits, no blanks: a 16-bit value, taken as signed.
HeaderMark hexMarkOf(std::string_view digits) {
  HeaderMark mark;
  int value = 0;
  for (const char c : digits) {
    if (hexDigit(c) < 0) break;
    value = value * 16 + hexDigit(c);
    mark.hasDigits = true;
  }
  mark.value = static_cast<float>(value < 0x8000 ? value : value - 0x10000);
  return mark;
}

// The leading number of the first item: leading blanks, tabs and LFs skipped; then "&H" and
// hexadecimal digits, or a sign and decimal digits with blanks inside skipped and one point among
// them, the reading stopping at the first other character. (The fuzzer writes first items of these
// forms only.)
HeaderMark headerMarkOf(std::string_view header) {
  const std::size_t start = header.find_first_not_of(" \t\n");
  if (start != npos && header.substr(start).starts_with("&H")) {
    return hexMarkOf(header.substr(start + 2));
  }
  double whole = 0;
  double fraction = 0;
  double scale = 1;
  bool point = false;
  double sign = 1;
  if (start != npos && (header[start] == '-' || header[start] == '+')) {
    sign = header[start] == '-' ? -1 : 1;
    header.remove_prefix(start + 1);
  }
  HeaderMark mark;
  for (const char c : header) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      mark.hasDigits = true;
      if (point) {
        scale /= 10;
        fraction += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else {
      break;
    }
  }
  mark.value = static_cast<float>(sign * (whole + fraction));
  return mark;
}

// Nothing for a file that is empty or holds only blanks (it cannot be read).
std::optional<StopList> readStopList(std::string_view bytes) {
  ItemReader reader(bytes);
  reader.skipBlanks();
  if (reader.atEnd()) return std::nullopt;
  StopList list;
  const std::string header = reader.item();
  const HeaderMark mark = headerMarkOf(header);
  list.mark = mark.value;
  if (!mark.hasDigits && !header.empty()) list.entries.push_back(header);
  for (;;) {
    reader.skipBlanks();
    if (reader.atEnd()) break;
    list.entries.push_back(reader.item());
  }
  return list;
}

// Trailing, then leading blanks removed; then one "%" at the end; then one "%" at the start.
std::string searchTextOf(std::string_view item) {
  std::string text(withoutLeadingBlanks(withoutTrailingBlanks(item)));
  if (!text.empty() && text.back() == '%') text.pop_back();
  if (!text.empty() && text.front() == '%') text.erase(0, 1);
  return text;
}

// The search texts of the first 99 entries.
std::vector<std::string> screenedTexts(const StopList& list) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < list.entries.size() && i < 99; ++i) {
    texts.push_back(searchTextOf(list.entries[i]));
  }
  return texts;
}

// An entry as the rewrite writes it, so that it reads back as the same entry.
std::string entryLine(const std::string& entry) {
  const bool endsInBlank = !entry.empty() && entry.back() == ' ';
  if (endsInBlank || entry.find_first_of(",\r\n") != npos) return '"' + entry + '"';
  if (!entry.empty() && entry.front() == '"') return '\t' + entry;
  return entry;
}

std::string rewrittenStopList(const StopList& list, float mark) {
  std::string bytes = numberText(mark) + "\r\n";
  for (const std::string& entry : list.entries) bytes += entryLine(entry) + "\r\n";
  return bytes;
}

// ---- The index ---------------------------------------------------------------------------------

constexpr std::size_t kRecordLength = 272;
constexpr std::size_t kStatusAt = 3;
constexpr std::size_t kHoldMarkerAt = 142;
constexpr unsigned char kHoldMarker = 0xC6;

struct Record {
  int number = 0;
  int status = 0;
  int holdMarker = 0;
  std::string toAddress;
  std::string fromCall;
  std::string title;
  std::string digits() const { return std::to_string(number); }
};

int byteAt(std::string_view record, std::size_t at) {
  return static_cast<unsigned char>(record[at]);
}

// A length-prefixed text: the first min(length byte, width) bytes of the field.
std::string textAt(std::string_view record, std::size_t lengthAt, std::size_t width) {
  const auto length =
      std::min<std::size_t>(static_cast<std::size_t>(byteAt(record, lengthAt)), width);
  return std::string(record.substr(lengthAt + 1, length));
}

Record recordOf(std::string_view index, long n) {
  const std::string_view r =
      index.substr(static_cast<std::size_t>(n - 1) * kRecordLength, kRecordLength);
  Record record;
  record.number = byteAt(r, 0) + 256 * byteAt(r, 1);
  record.status = byteAt(r, kStatusAt);
  record.holdMarker = byteAt(r, kHoldMarkerAt);
  record.toAddress = textAt(r, 9, 6);
  record.fromCall = textAt(r, 60, 6);
  record.title = textAt(r, 143, 128);
  return record;
}

// Holding: status + 1 and the hold marker 0xC6; no other byte changes.
void holdRecord(std::string& index, long n) {
  const std::size_t at = static_cast<std::size_t>(n - 1) * kRecordLength;
  index[at + kStatusAt] = static_cast<char>(byteAt(index, at + kStatusAt) + 1);
  index[at + kHoldMarkerAt] = static_cast<char>(kHoldMarker);
}

// A message number newer than the mark: greater than it, or more than 32,768 below it (the
// numbers wrap past 65535).
bool newerThanMark(int number, float mark) {
  const auto n = static_cast<double>(number);
  return n > static_cast<double>(mark) || static_cast<double>(mark) - n > 32768;
}

enum class Verdict { passOverStatus, endOfWalk, passOverSysop, reportAgain, passOverHeld, screen };

// The record tests in their order. An odd status with the hold marker 0xC6 was held by a run that
// did not finish: the message is searched again and reported, not held again.
Verdict verdictOf(const Record& record, float mark, const std::string& sysopCall) {
  if (record.status > 33) return Verdict::passOverStatus;
  if (!newerThanMark(record.number, mark)) return Verdict::endOfWalk;
  if (record.fromCall == sysopCall) return Verdict::passOverSysop;
  if (record.status % 2 != 0) {
    return record.holdMarker == kHoldMarker ? Verdict::reportAgain : Verdict::passOverHeld;
  }
  return Verdict::screen;
}

// ---- Message bodies ----------------------------------------------------------------------------

constexpr std::size_t kLongestBody = 32766;

// The forwarding headers stripped: find the first "R:" at or after the search position; stop
// when there is none, when the text begins with CR, or when no LF follows that "R:"; else remove
// as many bytes from the start as run from the "R:" through the LF, and search again from the
// same position.
std::string_view strippedText(std::string_view text) {
  std::size_t position = 0;
  for (;;) {
    const std::size_t r = text.find("R:", position);
    if (r == npos || text.front() == '\r') return text;
    const std::size_t lineFeed = text.find('\n', r);
    if (lineFeed == npos) return text;
    text.remove_prefix(lineFeed + 1 - r);
    position = r;
  }
}

// ---- The report --------------------------------------------------------------------------------

void addLine(std::string& file, std::string_view line) {
  file.append(line);
  file.append("\r\n");
}

std::string reportHeader(const std::string& call) {
  std::string file;
  addLine(file, "SP " + call + " < " + call);
  addLine(file, "Jarvok Files found report >");
  addLine(file, "");
  return file;
}

std::string placeLine(const Finding& finding) {
  const std::string found = "Found the string ( " + std::string(finding.searchText) + " ) ";
  switch (finding.place) {
    case Place::toAddress:
      return found + "in the ToAddress ";
    case Place::subject:
      return found + "in the Subject line ";
    case Place::text:
      break;
  }
  return found + "starting at letter # " + " " + std::to_string(finding.textPosition) + " " +
         " of the message text";
}

std::string reportEntry(const Record& record, const Finding& finding, const LocalTime& now) {
  std::string entry;
  addLine(entry, "");
  addLine(entry, "Title: " + controlsAsBlanks(record.title));
  addLine(entry, "Received from " + controlsAsBlanks(record.fromCall) + " as Msg.# " +
                     record.digits() + " Held by Jarvok on " + dateOf(now) + " at " + timeOf(now));
  addLine(entry, placeLine(finding));
  if (finding.place == Place::text) addLine(entry, "");
  return entry;
}

// The name a failure to start the report shows: the file whose open failed. The report is never
// written through a link: a link, a folder or any other odd file at its name fails the start.
std::string reportStartFailureName() {
  return "STOP.OUT";
}

// ---- The run -----------------------------------------------------------------------------------

class Run {
 public:
  Run(const HostTree& before, const LocalTime& now) : before_(before), now_(now) {
    out_.after = before;
  }

  ReferenceRun take() {
    console_.item(startLine());
    if (configure()) {
      if (const auto number = pass()) {
        out_.ending = Ending::screening;
        out_.failureNumber = *number;
        failureLines(*number);
        markToStore_ = list_.mark;
      }
      finish();
    }
    out_.console = console_.bytes();
    return std::move(out_);
  }

 private:
  // The parameter file, the stop list and the report header; false after the "Couldn't find"
  // lines.
  bool configure() {
    const Located parameterFile = find("PARMS.KV");
    if (!parameterFile.exists || parameterFile.isFolder) return couldNotFind("PARMS.KV");
    parameters_ = readParameters(before_.files.at(parameterFile.hostPath));
    const std::string stopPath = parameters_.stopDirectory + "STOPLIST.CFG";
    out_.stopListPath = stopPath;
    const Located stopFile = find(stopPath);
    if (stopFile.failure != 0 || !stopFile.exists || stopFile.isFolder) {
      return couldNotFind(stopPath);
    }
    const auto list = readStopList(before_.files.at(stopFile.hostPath));
    if (!list) return couldNotFind(stopPath);
    list_ = *list;
    stopFile_ = stopFile.hostPath;
    out_.stopListFile = stopFile_;
    out_.oldMarkList = rewrittenStopList(list_, list_.mark);
    markToStore_ = list_.mark;
    const Located report = find("STOP.OUT");
    if (report.isFolder || report.isLink) return couldNotFind(reportStartFailureName());
    report_ = reportHeader(parameters_.sysopCall);
    out_.after.files["STOP.OUT"] = report_;
    return true;
  }

  // A path of the host, looked up; one that leads outside the folder puts the run out of scope.
  Located find(std::string_view dosPath) {
    Located located = locate(before_, dosPath);
    if (located.outside) out_.outOfScope = true;
    return located;
  }

  bool couldNotFind(std::string_view name) {
    out_.ending = Ending::configuration;
    couldNotFindLines(console_, name);
    return false;
  }

  void failureLines(int number) {
    errorLines(console_, number, currentDigits_);
    held_ = 0;
  }

  // The walk from the last whole record down to record 2; the failure that ended it, if any.
  std::optional<int> pass() {
    const Located index = find(parameters_.indexPath);
    if (index.failure != 0) return index.failure;
    if (!index.exists) return std::nullopt;
    if (index.isFolder) return failure::kPathFileAccessError;
    out_.indexFile = index.hostPath;
    index_ = before_.files.at(index.hostPath);
    indexReadOnly_ = before_.readOnly.count(index.hostPath) != 0;
    const std::vector<std::string> texts = screenedTexts(list_);
    bool first = true;
    for (long n = static_cast<long>(index_.size() / kRecordLength); n >= 2; --n) {
      const Record record = recordOf(index_, n);
      const Verdict verdict = verdictOf(record, list_.mark, parameters_.sysopCall);
      if (verdict == Verdict::passOverStatus) continue;
      currentDigits_ = record.digits();
      if (first) markToStore_ = static_cast<float>(record.number);
      first = false;
      if (verdict == Verdict::endOfWalk) break;
      if (verdict != Verdict::screen && verdict != Verdict::reportAgain) continue;
      if (const auto number = screen(n, record, texts, verdict == Verdict::reportAgain)) {
        return number;
      }
    }
    return std::nullopt;
  }

  // One message: its number on the console, its body loaded, matched and, on a hit, held and
  // reported. One held by a run that did not finish is only reported again, its number not
  // shown, not counted.
  std::optional<int> screen(long n, const Record& record, const std::vector<std::string>& texts,
                            bool reportOnly) {
    if (!reportOnly) console_.item(record.digits());
    const Located body = find(parameters_.messageDirectory + "KV" + record.digits() + ".MSG");
    if (body.failure != 0) return body.failure;
    if (!body.exists) return std::nullopt;
    if (body.isFolder) return failure::kPathFileAccessError;
    const std::string& bytes = before_.files.at(body.hostPath);
    if (bytes.empty() || bytes.size() > kLongestBody) return std::nullopt;
    const auto finding = matchMessage(texts, record.toAddress, record.title, strippedText(bytes));
    if (!finding) return std::nullopt;
    if (reportOnly) {
      addReportEntry(record, *finding);
      return std::nullopt;
    }
    ++held_;
    if (indexReadOnly_) return failure::kPathFileAccessError;
    holdRecord(index_, n);
    out_.after.files[out_.indexFile] = index_;
    out_.heldRecords.push_back(n);
    out_.heldDigits.push_back(record.digits());
    addReportEntry(record, *finding);
    return std::nullopt;
  }

  void addReportEntry(const Record& record, const Finding& finding) {
    ++entries_;
    report_ += reportEntry(record, finding, now_);
    out_.after.files["STOP.OUT"] = report_;
  }

  // The stop list rewritten (a read-only one is not: the step fails, is tried once more, and is
  // then passed over), the report removed when it has no entry, the end line.
  void finish() {
    if (before_.readOnly.count(stopFile_) != 0) {
      if (out_.ending == Ending::clean) {
        out_.ending = Ending::finish;
        out_.failureNumber = failure::kPathFileAccessError;
      }
      failureLines(failure::kPathFileAccessError);
      failureLines(failure::kPathFileAccessError);
    } else {
      rewriteStopList();
    }
    if (entries_ == 0) out_.after.files.erase("STOP.OUT");
    console_.item(endLine(now_, held_));
  }

  // The whole file replaced through its temporary, which takes the place of one left behind by
  // a run that did not get to remove it.
  void rewriteStopList() {
    out_.after.files[stopFile_] = rewrittenStopList(list_, markToStore_);
    out_.after.files.erase(stopFile_ + ".tmp");
  }

  const HostTree& before_;
  const LocalTime now_;
  ReferenceRun out_;
  StreamConsole console_;
  Parameters parameters_;
  StopList list_;
  std::string stopFile_;
  std::string index_;
  bool indexReadOnly_ = false;
  float markToStore_ = 0;
  std::string currentDigits_;
  std::string report_;
  int held_ = 0;
  int entries_ = 0;
};

}  // namespace

ReferenceRun referenceRun(const HostTree& before, const LocalTime& now) {
  return Run(before, now).take();
}

std::string shownOnConsole(std::string_view name) {
  return controlsAsHex(name);
}

}  // namespace jarvok::fuzz
