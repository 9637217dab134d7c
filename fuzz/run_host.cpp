// The host folder of the run fuzzer; see run_host.hpp.
#include "run_host.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace jarvok::fuzz {

namespace {

// The input as two streams of choices: the host's make-up (layout, sizes, flags, clock, fault)
// from the back, so that even a short input decides them, and its contents from the front.
class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  // Once the bytes run out, every further draw gives 0, so generation always finishes and each
  // later choice falls on its first option or the branch that takes 0.
  int byte() {
    if (bytes_.empty()) return 0;
    const int b = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }
  // The count n must be above zero. One byte is drawn, so a count above 256 still gives nothing
  // past 255.
  int pick(int n) { return byte() % n; }
  int word() { return byte() | byte() << 8; }
  // True for one value in n; false when the input is used up.
  bool rare(int n) { return pick(n) == n - 1; }
  // The length is drawn first, then cut to what is left. The prefix dropped is the size of the
  // copy, not n, because removing more than the view holds would be undefined.
  std::string raw(int most) {
    const auto n = static_cast<std::size_t>(pick(most + 1));
    std::string out(bytes_.substr(0, std::min(n, bytes_.size())));
    bytes_.remove_prefix(out.size());
    return out;
  }
  // One of the options (a braced list is taken as it stands, without building a vector); the
  // result lives as long as the options do, to the end of the caller's full expression.
  template <typename T>
  const T& of(std::initializer_list<T> options) {
    return options.begin()[pick(static_cast<int>(options.size()))];
  }
  template <typename T>
  const T& of(const std::vector<T>& options) {
    // The vector must not be empty, since the pick would then divide by zero. The reference points
    // into the vector and lives only as long as it does.
    return options[static_cast<std::size_t>(pick(static_cast<int>(options.size())))];
  }
  // The same from the back of the input.
  int backByte() {
    if (bytes_.empty()) return 0;
    const int b = static_cast<unsigned char>(bytes_.back());
    bytes_.remove_suffix(1);
    return b;
  }
  // Same rules as pick, but it eats from the other end, so adding or dropping a choice here leaves
  // the content bytes at the front where they were while input remains.
  int choose(int n) { return backByte() % n; }
  bool seldom(int n) { return choose(n) == n - 1; }
  template <typename T>
  const T& among(std::initializer_list<T> options) {
    return options.begin()[choose(static_cast<int>(options.size()))];
  }
  template <typename T>
  const T& among(const std::vector<T>& options) {
    return options[static_cast<std::size_t>(choose(static_cast<int>(options.size())))];
  }

 private:
  // The part not yet read. Both streams shrink this one view, so when they meet in the middle both
  // are used up together.
  std::string_view bytes_;
};

// A small deterministic generator for filler text.
class Filler {
 public:
  // The added 1 turns seed 0 into state 1. A state of 0 would stay 0 through all the shifts and
  // exclusive-ors in next().
  explicit Filler(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Needs n above zero. The remainder is slightly uneven, which does not matter for filler.
  std::size_t below(std::size_t n) { return next() % n; }

 private:
  std::uint32_t state_;
};

// Only the 26 ASCII letters change, whatever the locale, so bytes above 127 from raw input pass
// through untouched.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string uppered(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Letter case flipped at the places the generator picks.
std::string caseFlipped(std::string text, Filler& filler) {
  for (char& c : text) {
    // The generator advances once per character, letter or not, so which places flip depends on
    // the seed and the position, not on the text.
    if (filler.below(2) == 0) continue;
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string dosForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Callers strip CR and byte 26 from raw values so that a value cannot end its own line or the file
// early, and strip quotes before putting text inside quotes.
std::string without(std::string text, std::string_view bytes) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&](char c) { return bytes.find(c) != std::string_view::npos; }),
             text.end());
  return text;
}

// Used for titles, for stop entries and as body hits, so the three often meet. "CASH, NOW" and
// "A,B" hold a comma on purpose: as stop entries they stay whole only when quoted.
const std::vector<std::string> kWords = {"SPAM", "BUY NOW", "viagra", "Money",     "W6XYZ", "HAM",
                                         "FREE", "R:",      "73",     "CASH, NOW", "A,B",   "K1ABC",
                                         "ALL",  "Hello",   "prize",  "X",         "SYSOP"};

// ---- Layout ------------------------------------------------------------------------------------

struct Layout {
  std::string stopFolder;  // "" for the host folder
  std::string stopFile;    // host path
  // Host name without a trailing slash; whoever builds a path adds the separator.
  std::string mailFolder;
  std::string indexFile;  // host path
  // Picks the spelling of the body files: "kv12.msg" when true, "KV12.MSG" when false.
  bool lowerBodies = false;
};

// Every choice comes from the back of the input, one byte each in this fixed order. Swapping two
// of them would make a saved input describe a different host.
Layout layoutOf(Input& in) {
  Layout l;
  l.stopFolder = in.among<std::string>({"", "STOP", "stop"});
  const std::string stopName =
      in.among<std::string>({"STOPLIST.CFG", "stoplist.cfg", "StopList.Cfg"});
  l.stopFile = l.stopFolder.empty() ? stopName : l.stopFolder + "/" + stopName;
  l.mailFolder = in.among<std::string>({"MAIL", "mail"});
  // The index can sit in the host folder or inside the mail folder, under either letter case.
  l.indexFile = in.among<std::string>(
      {"INDEX.DAT", l.mailFolder + "/INDEX.DAT", l.mailFolder + "/index.dat", "index.dat"});
  l.lowerBodies = in.seldom(4);
  return l;
}

// ---- PARMS.KV ----------------------------------------------------------------------------------

const std::vector<std::string_view> kKeys = {";JARVOK_DIR", "KV_SIGN", "MSG_FILE", "MSG_DIR"};

std::string spelled(Input& in, std::string_view key) {
  std::string name(key);
  switch (in.pick(4)) {
    case 1:
      name = lowered(name);
      break;
    case 2:
      // Lowers every second character from the first, so "MSG_DIR" becomes "mSg_dIr".
      for (std::size_t i = 0; i < name.size(); i += 2) name[i] = lowered(name.substr(i, 1))[0];
      break;
    default:
      break;
  }
  // Lengthens the key so that it is only the start of a longer word: "KV_SIGN" becomes "KV_SIGNAL"
  // and "MSG_DIR" becomes "MSG_DIRECTORY".
  if (in.rare(8)) name += key == "KV_SIGN" ? "AL" : "ECTORY";
  return name;
}

std::string keyLine(Input& in, std::string_view key, const std::string& value) {
  std::string line(static_cast<std::size_t>(in.pick(3)), ' ');
  line += spelled(in, key);
  line += std::string(static_cast<std::size_t>(in.pick(3)), ' ');
  // One line in sixteen has a blank where the equals sign belongs.
  line += in.rare(16) ? " " : "=";
  line += std::string(static_cast<std::size_t>(in.pick(3)), ' ') + value;
  return line + std::string(static_cast<std::size_t>(in.pick(3)), ' ');
}

std::string stopFolderValue(Input& in, const Layout& l) {
  // The usual value is upper case with a closing backslash, even when the host folder is "stop",
  // so the written name and the host name can differ in case.
  std::string canonical = l.stopFolder.empty() ? "" : uppered(l.stopFolder) + "\\";
  switch (in.pick(16)) {
    case 1:
      return l.stopFolder.empty() ? "" : lowered(l.stopFolder) + "/";
    case 2:
      return "NOPE\\";
    case 3:
      // Leaves out the closing backslash. For the host folder itself the value is "X", a folder
      // the layout never makes.
      return l.stopFolder.empty() ? "X" : l.stopFolder;
    default:
      return canonical;
  }
}

std::string sysopValue(Input& in) {
  switch (in.pick(8)) {
    case 4:
      return "n0sys";
    case 5:
      return without(in.raw(10), "\r\x1a");
    case 6:
      return without(in.raw(70), "\r\x1a");
    case 7:
      return "";
    default:
      return in.rare(2) ? "Sysop" : "SYSOP";
  }
}

// Twelve values in sixteen or more name the real index in DOS form, for example "MAIL\INDEX.DAT"
// for the host path "MAIL/INDEX.DAT"; the rest are lower case, absent or empty.
std::string indexValue(Input& in, const Layout& l) {
  switch (in.pick(16)) {
    case 1:
      return lowered(l.indexFile);
    case 2:
      return "NOPE.DAT";
    case 3:
      return "";
    default:
      return dosForm(l.indexFile);
  }
}

std::string mailValue(Input& in, const Layout& l) {
  switch (in.pick(16)) {
    case 1:
      return lowered(l.mailFolder) + "/";
    case 2:
      return "NOPE\\";
    case 3:
      return l.mailFolder;
    case 4:
      return "";
    default:
      return l.mailFolder + "\\";
  }
}

// A line that is none of the keys: a key at its start is spoilt with a leading "#".
std::string noiseLine(Input& in) {
  std::string line = without(in.raw(24), "\r\x1a");
  // Compares from the first character that is not a blank, in upper case, so "  msg_dirX" counts
  // as a key and becomes "#  msg_dirX". A line of blanks uses its size as the start, which gives
  // an empty string; passing npos to substr would throw.
  const std::string start = uppered(line.substr(line.find_first_not_of(' ') == std::string::npos
                                                    ? line.size()
                                                    : line.find_first_not_of(' ')));
  for (const auto key : kKeys) {
    if (std::string_view(start).starts_with(key)) return "#" + line;
  }
  return line;
}

std::string_view lineEnd(Input& in) {
  switch (in.pick(16)) {
    case 14:
      return "\r";
    case 15:
      return "\n";
    default:
      return "\r\n";
  }
}

// The order of the key lines (0..3 for the keys, -1 for a noise line).
std::vector<int> parameterOrder(Input& in) {
  std::vector<int> order = {0, 1, 2, 3};
  switch (in.pick(8)) {
    case 5:
      std::rotate(order.begin(), order.begin() + 1, order.end());  // ;JARVOK_DIR last
      break;
    case 6:
      order.insert(order.begin() + 1, 1);  // KV_SIGN twice
      break;
    case 7:
      // A Fisher-Yates shuffle: each place from the last down swaps with one at or before it, so
      // entries are reordered but none is lost or doubled.
      for (std::size_t i = order.size() - 1; i > 0; --i) {
        std::swap(order[i], order[static_cast<std::size_t>(in.pick(static_cast<int>(i) + 1))]);
      }
      break;
    default:
      break;
  }
  // Drops one key line so that a key can be absent. The list holds four or five entries here, so
  // the pick never has a zero count.
  if (in.rare(8)) order.erase(order.begin() + in.pick(static_cast<int>(order.size())));
  for (int noise = in.pick(3); noise > 0; --noise) {
    // The added 1 lets a noise line also land after the last entry.
    order.insert(order.begin() + in.pick(static_cast<int>(order.size()) + 1), -1);
  }
  return order;
}

// Besides the file text it hands back, through sysop, the call the file sets, so that the records
// can be made to come from it.
std::string parameterFile(Input& in, const Layout& l, std::string& sysop) {
  std::string file;
  for (const int key : parameterOrder(in)) {
    std::string line;
    switch (key) {
      case 0:
        line = keyLine(in, kKeys[0], stopFolderValue(in, l));
        break;
      case 1:
        // With two KV_SIGN lines the later one's value remains; with none the caller's value is
        // kept.
        sysop = sysopValue(in);
        line = keyLine(in, kKeys[1], sysop);
        break;
      case 2:
        line = keyLine(in, kKeys[2], indexValue(in, l));
        break;
      case 3:
        line = keyLine(in, kKeys[3], mailValue(in, l));
        break;
      default:
        line = noiseLine(in);
        break;
    }
    file += line;
    file += lineEnd(in);
  }
  // Puts a further MSG_DIR line behind a byte 26, the end-of-file mark of the text readers. It
  // names a folder that is never made, so reading past the mark would show.
  if (in.rare(16)) file += "\x1aMSG_DIR=NOPE\\\r\n";
  return file;
}

// ---- The index ---------------------------------------------------------------------------------

struct PlannedRecord {
  // The same number as the first two bytes of the record, kept apart so that marks and body names
  // need not decode it.
  int number = 0;
  std::string bytes;
};

// Writes a length byte and then the text, cut to width. The record must reach lengthAt + width; as
// many bytes go in as come out, so its size stays the same.
void putText(std::string& r, std::size_t lengthAt, std::size_t width, std::string_view text,
             Input& in) {
  const std::size_t n = std::min(text.size(), width);
  int length = static_cast<int>(n);
  // Now and then the length byte disagrees with the text. For a width of 6 it may say 0, 7 or 255,
  // while the text bytes are still written as usual.
  if (in.rare(16)) length = in.of<int>({0, static_cast<int>(width) + 1, 255});
  r[lengthAt] = static_cast<char>(length);
  r.replace(lengthAt + 1, n, text.substr(0, n));
}

std::string fromCall(Input& in, const std::string& sysop) {
  // Cut to six characters because the field it goes into is six wide, so a longer sysop value can
  // still match on its start.
  std::string call = uppered(sysop.substr(0, 6));
  switch (in.pick(8)) {
    case 3:
    case 4:
      return call;
    case 5:
      return lowered(call);
    case 6:
      return in.raw(6);
    default:
      return std::string(in.of<std::string_view>({"K1ABC", "N0DEF", "W6XYZ", "SYSOP"}));
  }
}

std::string titleOf(Input& in) {
  switch (in.pick(8)) {
    case 5:
      return in.raw(40);
    case 6:
      return in.of(kWords) + " " + in.of(kWords);
    case 7:
      // Runs up to or over the 128-byte field: 126 T's and "SPAM" leave room for "SP" only, while
      // 120 T's and "SPAM" fit whole.
      return std::string(static_cast<std::size_t>(120 + in.pick(9)), 'T') + in.of(kWords);
    default:
      return std::string(
          in.of<std::string_view>({"Hello", "Make money fast", "Meeting", "Re: ham radio", ""}));
  }
}

int statusOf(Input& in) {
  // Repeated values weigh the choice: zero takes four of the sixteen draws, and the sixteenth draw
  // gives an arbitrary byte.
  static const std::vector<int> kStatuses = {0, 0, 0, 0, 2, 4, 32, 1, 3, 33, 34, 35, 255, 16, 31};
  const int choice = in.pick(16);
  return choice < 15 ? kStatuses[static_cast<std::size_t>(choice)] : in.byte();
}

int nextNumber(Input& in, int previous) {
  const int choice = in.pick(16);
  int next = previous + 1;
  if (choice == 10) next = previous;
  if (choice == 11) next = previous + in.byte();
  if (choice == 12) next = previous - 1;
  if (choice == 13) next = previous - in.byte();
  if (choice == 14) next = previous + 65000;
  if (choice == 15) next = in.word();
  // Brings the result into 0..65535 even when it is negative: after 0, a step of -1 gives -1, then
  // 65535. A step of +65000 from 1000 wraps to 464.
  return (next % 65536 + 65536) % 65536;
}

std::vector<PlannedRecord> records(Input& in, const std::string& sysop) {
  std::vector<PlannedRecord> out;
  // Usually 2 to 8 records, one time in about six 8 to 49. There is always at least one, though
  // markValue and hexMark also accept none.
  const int count = in.seldom(6) ? 8 + in.choose(42) : 2 + in.choose(7);
  // The first number: anywhere, or a little before the wrap past 65535 or the half-way point.
  int number = in.word();
  if (in.rare(3)) number = in.of<int>({65530, 65534, 32760, 1}) + in.pick(8);
  // A start near the top may have passed 65535: 65534 + 7 is 65541 and becomes 5.
  number %= 65536;
  for (int i = 0; i < count; ++i) {
    PlannedRecord rec;
    rec.number = number;
    std::string& r = rec.bytes;
    // Bytes that no field below sets keep this fill, mostly zero and otherwise one arbitrary
    // value, so leftovers behind short texts vary.
    r.assign(272, static_cast<char>(in.rare(4) ? in.byte() : 0));
    // Low byte first: 65534, which is FFFE in hexadecimal, is stored as FE and then FF.
    r[0] = static_cast<char>(number & 0xFF);
    r[1] = static_cast<char>(number >> 8);
    r[3] = static_cast<char>(statusOf(in));
    putText(r, 9, 6, in.of<std::string_view>({"ALL", "W6XYZ", "SYSOP", "spam", "K1ABC", "NTS"}),
            in);
    putText(r, 60, 6, fromCall(in, sysop), in);
    r[142] = static_cast<char>(in.pick(8) == 7 ? 0xC6 : (in.rare(8) ? in.byte() : 0));
    putText(r, 143, 128, titleOf(in), in);
    out.push_back(std::move(rec));
    number = nextNumber(in, number);
  }
  return out;
}

// ---- The stop list -----------------------------------------------------------------------------

std::string digitsOf(int value) {
  return std::to_string(value);
}

std::string markValue(Input& in, const std::vector<PlannedRecord>& recs) {
  // Drawn before the form is chosen, so the input moves on equally whether or not the form uses a
  // record. The empty test keeps pick from dividing by zero.
  const int some =
      recs.empty() ? 0
                   : recs[static_cast<std::size_t>(in.pick(static_cast<int>(recs.size())))].number;
  switch (in.pick(10)) {
    case 1:
      return digitsOf(some);
    case 2:
      // The number just below a record's, held at 0 so that no minus sign appears.
      return digitsOf(std::max(0, some - 1));
    case 8:
      return digitsOf(some + 32768);  // the record exactly 32,768 below: not newer
    case 9:
      // One further than the case above: for record 100 the two marks are 32868 and 32869, one on
      // each side of the half-way distance.
      return digitsOf(some + 32769);
    case 3:
      return digitsOf(some) + ".5";
    case 4:
      return digitsOf(in.word());
    case 5:
      return "65535";
    case 6:
      return digitsOf(70000 + in.word());
    case 7:
      return "9999999";
    default:
      return "0";
  }
}

// "&H" and one to four hexadecimal digits (a record's number, or one with the digit 9), now and
// then followed by what ends the number.
std::string hexMark(Input& in, const std::vector<PlannedRecord>& recs) {
  const int value =
      in.rare(2) || recs.empty()
          ? in.of<int>({0x9, 0x99, 0x9F9, 0x7FFF, 0x8000, 0xFFFF, 0x19A})
          : recs[static_cast<std::size_t>(in.pick(static_cast<int>(recs.size())))].number;
  char digits[8];
  // Values stay within 0..65535, so at most four digits and the closing zero go into the eight
  // bytes. 410 is written as "19A".
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(value));
  return "&H" + std::string(digits) + in.of<std::string>({"", "", " 12", "G"});
}

// The first item: the mark in one of its forms, a stop string, empty or quoted.
std::string headerItem(Input& in, const std::vector<PlannedRecord>& recs) {
  // The mark is drawn even when the form chosen below leaves it out.
  std::string mark = markValue(in, recs);
  switch (in.pick(8)) {
    case 3: {
      std::string spaced;
      // Scatters blanks between the digits, so 120 may be written as "1 20 ".
      for (const char c : mark) spaced += std::string(1, c) + (in.rare(2) ? " " : "");
      return spaced;
    }
    case 4:
      return std::string(static_cast<std::size_t>(in.pick(3)), ' ') + mark +
             in.of<std::string>({"AB", "xyz", " Q", ""});
    case 5:
      return in.of<std::string>({"SPAM", "HAM", "viagra", "Money", "prize"});
    case 6:
      return "";
    case 7:
      return in.rare(2) ? hexMark(in, recs) : "\"" + mark + "\"";
    default:
      return mark;
  }
}

std::string entryText(Input& in, int serial) {
  switch (in.pick(16)) {
    case 10:
      return in.raw(8);
    case 11:
      return "";
    case 12:
      return in.of<std::string>({"% HAM %", "%FREE", "%%", "%", "% 73 %", "%SPAM% ", "\t\"73"});
    case 13:
      // The serial makes this entry differ from its neighbours, while words picked from the table
      // can repeat.
      return "ZQX" + std::to_string(serial);
    case 14:
      return in.of(kWords) + "   ";
    case 15:
      return "\t" + in.of(kWords) + "\t";
    default:
      return in.of(kWords);
  }
}

std::string_view stopListLineEnd(Input& in) {
  return in.of<std::string_view>({"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r"});
}

std::string stopListFile(Input& in, const std::vector<PlannedRecord>& recs) {
  // Whole files with no usable content in front. The byte 26 and "123" are separate literals
  // because a hexadecimal escape would otherwise swallow the digits after it.
  if (in.seldom(24))
    return in.among<std::string>({"", "   ",
                                  "\x1a"
                                  "123\r\nSPAM\r\n"});
  std::string file = headerItem(in, recs);
  file += in.rare(8) ? "," : stopListLineEnd(in);
  // Normally 1 to 10 entries, one time in sixteen 90 to 109.
  const int count = in.seldom(16) ? 90 + in.choose(20) : 1 + in.choose(10);
  for (int i = 0; i < count; ++i) {
    const std::string text = entryText(in, i);
    // Text holding a comma, a quote or a line break would not come back as one item if written
    // bare.
    const bool raw = text.find_first_of(",\"\r\n") != std::string::npos;
    switch (in.pick(8)) {
      case 4:
        // Quotes inside the text are removed first, since the next quote would end the item early.
        // A blank may follow the closing quote.
        file += "\"" + without(text, "\"") + "\"" +
                std::string(static_cast<std::size_t>(in.pick(2)), ' ');
        break;
      case 5:
        file += in.of<std::string>({" ", "  ", "\t", " \t"}) + text;
        break;
      case 6:
        // Takes back the line end just written, LF before CR, so that this entry follows the
        // previous one on its line: "SPAM" then ",HAM". If the header already ended in a comma,
        // the result is two commas with an empty item between.
        if (!file.empty() && file.back() == '\n') file.pop_back();
        if (!file.empty() && file.back() == '\r') file.pop_back();
        file += "," + text;
        break;
      default:
        // Text that needs quotes still goes bare one time in four, so "A,B" then reads as the two
        // items A and B.
        file += raw && !in.rare(4) ? "\"" + without(text, "\"") + "\"" : text;
        break;
    }
    file += stopListLineEnd(in);
  }
  if (in.rare(8)) file += "   ";
  // The explicit length is needed: a plain "\0" literal would be taken as an empty string and add
  // nothing.
  if (in.rare(16)) file += std::string("\0", 1);
  if (in.rare(16)) file += "\x1aGONE\r\n";
  return file;
}

// ---- Bodies ------------------------------------------------------------------------------------

std::string forwardingHeaders(Input& in) {
  std::string headers;
  // 0 gives no headers, 1 adds an empty line after them, 2 leaves them bare and 3 adds a number
  // line.
  const int kind = in.pick(4);
  if (kind == 0) return headers;
  for (int i = in.pick(4) + 1; i > 0; --i) {
    headers += "R:261220/10" + std::to_string(i) + "Z @:N0HUB.#NCA #:" + std::to_string(i) +
               (in.rare(4) ? "\n" : "\r\n");
  }
  if (kind == 1) headers += "\r\n";
  if (kind == 3) headers += "NUMBER: 42\r\n";
  return headers;
}

// Filler words (each followed by a blank) from the generator, made once: a body's filler is
// the text from the start of the word its seed picks (one of 65,536), as long as the body needs.
class FillerText {
 public:
  FillerText() {
    static constexpr std::string_view kWords[] = {"the", "net",  "at", "QSL", "de", "\r\n", "73",
                                                  "ham", "free", "R",  ":",   "%",  ",",    "\t"};
    constexpr std::size_t kSeeds = 65536;
    // The seed is fixed, so every process builds the same text and a saved input replays with the
    // same bodies.
    Filler filler(1);
    starts_.reserve(kSeeds);
    // Goes on after the last start is noted, until kLongest bytes lie behind it. So from() can
    // give the full length for any seed up to that limit.
    while (starts_.size() < kSeeds || text_.size() < starts_.back() + kLongest) {
      if (starts_.size() < kSeeds) starts_.push_back(static_cast<std::uint32_t>(text_.size()));
      text_.append(kWords[filler.below(std::size(kWords))]).push_back(' ');
    }
  }
  // The view points into text_, so it must not outlive this object.
  std::string_view from(std::uint32_t seed, std::size_t length) const {
    return std::string_view(text_).substr(starts_[seed % starts_.size()], length);
  }

 private:
  // Must be at least the longest length bodyOf asks for, 32764 + 4 = 32768; if that grows and this
  // does not, bodies from late starts come out short.
  static constexpr std::size_t kLongest = 32768;  // past the longest body made
  std::string text_;
  std::vector<std::uint32_t> starts_;
};

std::string bodyOf(Input& in, const std::vector<std::string>& hits) {
  const int kind = in.pick(16);
  if (kind == 14) return in.raw(64);
  if (kind == 15) return "";
  // Mostly up to a kilobyte, a third of them up to four, now and then a few bytes or the limit.
  const std::size_t scale = kind < 8 ? 4 : 16;
  std::size_t length =
      1 + static_cast<std::size_t>(in.byte()) * scale + static_cast<std::size_t>(in.pick(16));
  // This and the next line replace the length only after its own draws are made, so they do not
  // change how much input is used.
  if (kind == 12) length = static_cast<std::size_t>(in.pick(256));
  if (kind == 13) length = 32764 + static_cast<std::size_t>(in.pick(5));
  // Chooses the filler's starting word and also seeds the letter-case flips of the hit.
  const auto seed = static_cast<std::uint32_t>(in.word());
  Filler filler(seed);
  // Bodies at the size limit get no headers, so their length is exactly the one chosen.
  const std::string headers = kind == 13 ? "" : forwardingHeaders(in);
  static const FillerText kFill;
  std::string text = headers;
  // The test protects the unsigned subtraction, which would wrap to a huge length if the headers
  // were already longer than the body.
  if (length > headers.size()) text.append(kFill.from(seed, length - headers.size()));
  if (!hits.empty() && !in.rare(4)) {
    const std::string hit =
        caseFlipped(hits[static_cast<std::size_t>(in.pick(static_cast<int>(hits.size())))], filler);
    // An empty body takes the hit at 0, since the remainder by its size would divide by zero.
    const std::size_t at = text.empty() ? 0 : static_cast<std::size_t>(in.word()) % text.size();
    // Overwrites in place, but a hit near the end can lengthen the body: "SPAM" at 98 of 100 bytes
    // replaces two bytes and leaves 102.
    text.replace(at, std::min(hit.size(), text.size() - at), hit);
    // Cuts off what such a hit added, so the size chosen at the limit still holds.
    if (kind == 13) text.resize(length, '.');
  }
  return text;
}

// The texts a body may hold to hit: the stop list's words and its entries as written.
std::vector<std::string> hitTexts(const std::string& stopList) {
  std::vector<std::string> hits(kWords.begin(), kWords.end());
  std::size_t at = 0;
  while (at < stopList.size() && hits.size() < 40) {
    // With no separator left, find gives npos and the minimum turns it into the end of the text,
    // so the last piece is still taken.
    const std::size_t end = std::min(stopList.find_first_of("\r\n,", at), stopList.size());
    // Quotes and percent signs go, blanks stay: the entry "% HAM %" gives " HAM ".
    std::string piece = without(stopList.substr(at, end - at), "\"%");
    if (!piece.empty() && piece.find_first_not_of(' ') != std::string::npos) hits.push_back(piece);
    // Steps over one separator. For CR LF this leaves an empty piece between the two, which the
    // test above drops.
    at = end + 1;
  }
  return hits;
}

// ---- The fault ---------------------------------------------------------------------------------

std::optional<testing::Fault> faultOf(Input& in) {
  // Three hosts in four, and all those with no input left, run without a fault.
  if (in.choose(4) != 3) return std::nullopt;
  testing::Fault fault;
  // One kind of call, or any call (the last choice).
  constexpr int kKinds = platform::kFileCallKinds;
  // The last choice, kKinds itself, leaves the kinds as the Fault type starts them. The cast needs
  // the FileOp values to run from 0 without gaps.
  if (const int kind = in.choose(kKinds + 1); kind < kKinds) {
    fault.kinds = {static_cast<testing::FileOp>(kind)};
  }
  fault.file = in.among<std::string_view>(
      {"", "", "", "PARMS.KV", "STOP.OUT", "INDEX.DAT", "STOPLIST.CFG", "STOPLIST.CFG.tmp"});
  // Mostly 1 to 80, one time in about three 1 to 400, so later points of a long run are reached
  // too.
  fault.nth = 1 + (in.seldom(3) ? (in.backByte() | in.backByte() << 8) % 400 : in.choose(80));
  fault.times = in.seldom(3) ? testing::Fault::kAlways : 1;
  // Errors a call may really meet; ENOENT and the like would claim that a file seen a moment ago
  // is gone, which the lookups take as the truth.
  fault.error = in.among<int>({ENOSPC, EIO, EACCES, EPERM, EMFILE, EROFS});
  return fault;
}

LocalTime clockOf(Input& in) {
  LocalTime t;
  t.year = 1980 + in.choose(120);
  t.month = 1 + in.choose(12);
  t.day = 1 + in.choose(31);
  t.hour = in.choose(24);
  t.minute = in.choose(60);
  t.second = in.choose(60);
  t.hundredths = in.choose(100);
  // Keeps the year and sets its last second, with hundredths at 49 or 50, one on each side of the
  // half second.
  if (in.seldom(8)) t = {t.year, 12, 31, 23, 59, 59, 49 + in.choose(2)};  // the second that rounds
  return t;
}

void addFile(HostTree& tree, const std::string& path, std::string bytes) {
  // Enters every parent folder, so "a/b/c" adds "a" and "a/b". A path without a slash adds none.
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    tree.folders.insert(path.substr(0, slash));
  }
  tree.files[path] = std::move(bytes);
}

}  // namespace

// The order of draws is part of the input's meaning: moving one, or making it conditional, changes
// what saved crash files replay.
FuzzedHost fuzzedHost(std::string_view bytes) {
  Input in(bytes);
  FuzzedHost host;
  if (const auto fault = faultOf(in)) {
    host.faults.push_back(*fault);
    // A second fault can join the first: every close then fails as well, so error handling meets
    // another error while it cleans up.
    if (in.seldom(4)) {
      host.faults.push_back(
          {.kinds = {testing::FileOp::close}, .times = testing::Fault::kAlways, .error = EIO});
    }
  }
  host.clock = clockOf(in);
  // A host with a fault always gets a second run, and then no byte is drawn here, so the later
  // choices from the back start one byte earlier.
  host.secondRun = !host.faults.empty() || in.seldom(3);
  HostTree& tree = host.tree;
  const Layout l = layoutOf(in);
  tree.folders.insert(l.mailFolder);
  // The flags are all drawn before any contents are made, so their place in the input does not
  // depend on how much the contents use.
  const bool withParameters = !in.seldom(32);
  const bool withStopList = !in.seldom(24);
  const int report = in.choose(16);
  const bool readOnlyIndex = in.seldom(12);
  const bool readOnlyStopList = in.seldom(12);
  const bool partialRecord = in.seldom(8);
  const bool stopListLink = in.seldom(8);

  std::string sysop = "SYSOP";
  // Made even when the file is left out, because it sets sysop for the records and keeps the input
  // position the same either way.
  const std::string parameters = parameterFile(in, l, sysop);
  if (withParameters) addFile(tree, "PARMS.KV", parameters);
  const std::vector<PlannedRecord> recs = records(in, sysop);
  std::string index;
  for (const auto& rec : recs) index += rec.bytes;
  // Adds 1 to 256 bytes, since the pick sees a single byte; that is always less than a whole
  // 272-byte record.
  if (partialRecord) index += std::string(static_cast<std::size_t>(1 + in.pick(271)), '\x01');
  addFile(tree, l.indexFile, index);
  // Made even when the list is not placed, since the bodies still take their hits from it.
  const std::string stopList = stopListFile(in, recs);
  if (!l.stopFolder.empty()) tree.folders.insert(l.stopFolder);
  if (withStopList && stopListLink) {
    // The stop list a link to the file beside it that holds the list.
    const std::string folder = l.stopFolder.empty() ? "" : l.stopFolder + "/";
    addFile(tree, folder + "REAL.CFG", stopList);
    // The target is a bare name, taken from the folder the link is in, so it also works when the
    // list has a folder of its own.
    tree.links[l.stopFile] = "REAL.CFG";
  } else if (withStopList) {
    addFile(tree, l.stopFile, stopList);
  }
  const std::vector<std::string> hits = hitTexts(stopList);
  // Records may share a number, and the set gives each number one body, made in ascending order.
  std::set<int> numbers;
  for (const auto& rec : recs) numbers.insert(rec.number);
  for (const int number : numbers) {
    const std::string name =
        l.lowerBodies ? "kv" + digitsOf(number) + ".msg" : "KV" + digitsOf(number) + ".MSG";
    std::string body = bodyOf(in, hits);
    // One body in twelve is left out after being made, so its record points at a file that is not
    // there.
    if (!in.rare(12)) addFile(tree, l.mailFolder + "/" + name, std::move(body));
  }
  if (report == 13 || report == 14) addFile(tree, "STOP.OUT", "An earlier report\r\n");
  // A folder stands where the report file belongs, so the report cannot be opened for writing
  // there.
  if (report == 15) tree.folders.insert("STOP.OUT");
  // The report name is a link, either to the parameter file or to GONE.OUT, which is never made.
  if (report == 12) tree.links["STOP.OUT"] = in.among<std::string>({"PARMS.KV", "GONE.OUT"});
  if (readOnlyIndex) tree.readOnly.insert(l.indexFile);
  // Only a plain file at this path can be marked: without a list there is nothing there, and with
  // the link the path names the link.
  if (readOnlyStopList && withStopList && !stopListLink) tree.readOnly.insert(l.stopFile);
  return host;
}

}  // namespace jarvok::fuzz
