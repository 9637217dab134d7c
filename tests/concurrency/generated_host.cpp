/*
 * Generates a message base for concurrency tests together with the results expected of a run over
 * it. Everything about a message follows from its place, counted from 1, and the first number, so
 * its record, body and expected hold rest on the same remainder tests and must change together.
 * The constructor writes the bodies once and builds two index images, one as generated and one
 * with the hits held. A HostRound then sets up its own folder from the first image, and the
 * functions at the end take a run's report, output and index apart for checking.
 */
#include "concurrency/generated_host.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "msgbase/index_record.hpp"
#include "support/index_builder.hpp"

namespace jarvok::testing {

namespace {

constexpr std::string_view kSysop = "N0CALL";
constexpr int kFillerEntries = 20;
constexpr int kHighestNumber = 65535;
constexpr int kNeverScreenedStatus = 40;
constexpr int kHighestScreenedStatus = 33;

bool subjectHit(int place) {
  return place % 97 == 0;
}
bool textHit(int place) {
  return place % 131 == 0;
}
bool toAddressHit(int place) {
  return place % 293 == 11;
}
bool fromSysop(int place) {
  return place % 500 == 0;
}
bool heldBefore(int place) {
  return place % 1000 == 1;
}

// The order settles overlaps: a place held before keeps status 1 whatever the later tests say.
// Place 3 gives 2, which is even and so can still be held, and place 7 gives 40.
int statusAt(int place) {
  if (heldBefore(place)) return 1;
  if (place % 211 == 7) return kNeverScreenedStatus;
  return place % 13 == 3 ? 2 : 0;
}

RecordFields fieldsOf(int place, int number) {
  RecordFields fields;
  fields.number = number;
  fields.status = statusAt(place);
  // An odd status with the marker is what classifyRecord reports again, so these places stand for
  // holds of an unfinished run.
  fields.holdMarker = heldBefore(place) ? index_layout::kHoldMarker : 0;
  fields.toAddress = toAddressHit(place) ? "ZAPHOD" : "ALL";
  fields.fromCall = fromSysop(place) ? std::string(kSysop) : "K1ABC";
  fields.title =
      (subjectHit(place) ? "Buy spamco now, no. " : "Club news no. ") + std::to_string(number);
  return fields;
}

// The stop entries are upper case while this text has "Zaphod", so hitsAt counts on a match that
// ignores case. The other wording must contain no stop entry, or hitsAt would miss a hit.
std::string bodyOf(int place, int number) {
  std::string body = "R:240307/1412Z @:N0CALL.#NCA.CA.USA.NOAM #:4711\r\n\r\nMessage ";
  body += std::to_string(number);
  body += textHit(place) ? " from Zaphod of the club\r\n73\r\n" : " of the club\r\n73\r\n";
  return body;
}

// A short write counts as a failure. ADD_FAILURE does not stop the test, so the caller goes on.
void writeWhole(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written =
      fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ::close(fd);
  if (!written) ADD_FAILURE() << "cannot write " << path;
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

const GeneratedHost& GeneratedHost::shared() {
  // Built on the first call and kept until the program ends, so the bodies are written once for
  // all callers.
  static const GeneratedHost host;
  return host;
}

GeneratedHost::GeneratedHost(const GeneratedHostOptions& options) : options_(options) {
  const auto indexed = static_cast<std::size_t>(options.messages);
  index_.reserve((indexed + 1) * kIndexRecordLength);
  index_.append(kIndexRecordLength, '\0');  // record 1, the host's own
  for (int place = 1; place <= options.messages + options.reserve; ++place) {
    const int number = numberAt(place);
    writeWhole(bodies_ / ("KV" + std::to_string(number) + ".MSG"), bodyOf(place, number));
    // Reserve places get a body but no record or hit, so a record appended later finds its body in
    // place.
    if (place > options.messages) continue;
    index_ += recordAt(place);
    if (hitsAt(place)) hits_.insert(number);
  }
  heldIndex_ = index_;
  for (int place = 1; place <= options.messages; ++place) {
    if (!hitsAt(place)) continue;
    const auto base = static_cast<std::size_t>(place) * kIndexRecordLength;  // record place + 1
    // Hits have an even status, so adding 1 makes it odd, 0 to 1 or 2 to 3, and keeps the rest of
    // the value.
    heldIndex_[base + index_layout::kStatusOffset] += 1;
    heldIndex_[base + index_layout::kHoldMarkerOffset] =
        static_cast<char>(index_layout::kHoldMarker);
  }
}

// Numbers run from 1 to 65535 and skip 0 on wrapping: with firstNumber 65534, places 1, 2 and 3
// give 65534, 65535 and 1. More than 65535 places would repeat numbers and overwrite bodies.
int GeneratedHost::numberAt(int place) const {
  return (options_.firstNumber - 1 + place - 1) % kHighestNumber + 1;
}

std::string GeneratedHost::recordAt(int place) const {
  return recordBytes(makeIndexRecord(fieldsOf(place, numberAt(place))));
}

// A match alone is not enough: place 48500 matches by title (97 * 500) but comes from the sysop,
// so it is no hit.
bool GeneratedHost::hitsAt(int place) const {
  const int status = statusAt(place);
  return (subjectHit(place) || textHit(place) || toAddressHit(place)) && !fromSysop(place) &&
         status % 2 == 0 && status <= kHighestScreenedStatus;
}

bool GeneratedHost::screenedAt(int place) const {
  return statusAt(place) <= kHighestScreenedStatus;
}

std::vector<std::string> GeneratedHost::stopEntries() {
  std::vector<std::string> entries = {"SPAMCO", "ZAPHOD"};
  for (int i = 1; i <= kFillerEntries; ++i) entries.push_back("FILLER" + std::to_string(i));
  return entries;
}

std::string GeneratedHost::stopList() const {
  std::string bytes = " " + std::to_string(options_.firstNumber - 1) + "\r\n";
  for (const auto& entry : stopEntries()) bytes += entry + "\r\n";
  return bytes;
}

// Looks from the newest place down for a status of at most 33; held messages and the sysop's count
// too. With firstNumber 1 and 7 messages, place 7 has status 40, so the result is " 6".
std::string GeneratedHost::markLine() const {
  for (int place = options_.messages; place >= 1; --place) {
    if (screenedAt(place)) return " " + std::to_string(numberAt(place));
  }
  return " " + std::to_string(options_.firstNumber - 1);
}

std::vector<std::string> GeneratedHost::environment() const {
  return {"JARVOK_DRIVE_M=" + bodies_.path().string()};
}

HostRound::HostRound(const GeneratedHost& host) {
  // MSG_DIR names drive M:, which environment() points at the shared bodies, so a round does not
  // copy them.
  folder_.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                      "MSG_DIR = M:\\"});
  folder_.stopList(" " + std::to_string(host.options().firstNumber - 1),
                   GeneratedHost::stopEntries());
  folder_.rawIndex(host.index());
}

std::vector<std::string> HostRound::stopFolderNames() const {
  return namesIn(stopListPath().parent_path());
}

// A final CRLF adds no empty line, but blank lines inside are kept: "a\r\n\r\nb" gives "a", "" and
// "b".
std::vector<std::string> crlfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find("\r\n");
    lines.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

int reportHeaders(std::string_view report) {
  const auto lines = crlfLines(report);
  return static_cast<int>(std::count(lines.begin(), lines.end(), "SP N0CALL < N0CALL"));
}

// Reads the number after the ") " that follows the last end line, so earlier runs in the same
// output do not count. Gives -1 when either piece is absent, and 0 when no digits follow.
int heldOnEndLine(std::string_view output) {
  constexpr std::string_view kEnd = "SRV>:Jarvok ran at (";
  const auto at = output.rfind(kEnd);
  if (at == std::string_view::npos) return -1;
  const auto close = output.find(") ", at);
  if (close == std::string_view::npos) return -1;
  return std::atoi(std::string(output.substr(close + 2, 12)).c_str());
}

std::vector<std::int64_t> recordsChangedOtherwise(const std::string& original,
                                                  const std::string& index,
                                                  const std::set<int>& hits) {
  std::vector<std::int64_t> changed;
  // Record numbers start at 1, so 0 can stand for a change of size.
  if (index.size() != original.size()) return {0};
  const std::size_t records = original.size() / kIndexRecordLength;
  for (std::size_t r = 0; r < records; ++r) {
    const std::size_t base = r * kIndexRecordLength;
    if (std::memcmp(original.data() + base, index.data() + base, kIndexRecordLength) == 0) continue;
    // A hold writes the marker first, then the status byte: a run killed between the two leaves
    // the marker alone, with the status still even, and the next run holds the message.
    std::string marked = original.substr(base, kIndexRecordLength);
    marked[index_layout::kHoldMarkerOffset] = static_cast<char>(index_layout::kHoldMarker);
    std::string held = marked;
    held[index_layout::kStatusOffset] += 1;
    // Looks up r, the record number less one, which is the place; it equals the message number
    // only when numbering starts at 1 and has not wrapped.
    const bool holdOfHit = hits.contains(static_cast<int>(r)) &&
                           (index.compare(base, kIndexRecordLength, held) == 0 ||
                            index.compare(base, kIndexRecordLength, marked) == 0);
    if (!holdOfHit) changed.push_back(static_cast<std::int64_t>(r + 1));
  }
  return changed;
}

}  // namespace jarvok::testing
