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

// Message n: a subject hit every 97th, a text hit every 131st, from the sysop every 500th (never
// held), held already every 1000th starting at 1 (never held again).
bool subjectHit(int n) {
  return n % 97 == 0;
}
bool textHit(int n) {
  return n % 131 == 0;
}
bool fromSysop(int n) {
  return n % 500 == 0;
}
bool heldBefore(int n) {
  return n % 1000 == 1;
}

RecordFields fieldsOf(int n) {
  RecordFields fields;
  fields.number = n;
  fields.status = heldBefore(n) ? 1 : 0;
  fields.holdMarker = heldBefore(n) ? index_layout::kHoldMarker : 0;
  fields.toAddress = "ALL";
  fields.fromCall = fromSysop(n) ? std::string(kSysop) : "K1ABC";
  fields.title = (subjectHit(n) ? "Buy spamco now, no. " : "Club news no. ") + std::to_string(n);
  return fields;
}

std::string bodyOf(int n) {
  std::string body = "R:240307/1412Z @:N0CALL.#NCA.CA.USA.NOAM #:4711\r\n\r\nMessage ";
  body += std::to_string(n);
  body += textHit(n) ? " from Zaphod of the club\r\n73\r\n" : " of the club\r\n73\r\n";
  return body;
}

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
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

const GeneratedHost& GeneratedHost::shared() {
  static const GeneratedHost host;
  return host;
}

GeneratedHost::GeneratedHost() {
  index_.reserve((kMessages + 1) * kIndexRecordLength);
  index_.append(kIndexRecordLength, '\0');  // record 1, the host's own
  for (int n = 1; n <= kMessages; ++n) {
    index_ += recordBytes(makeIndexRecord(fieldsOf(n)));
    writeWhole(bodies_ / ("KV" + std::to_string(n) + ".MSG"), bodyOf(n));
    if ((subjectHit(n) || textHit(n)) && !fromSysop(n) && !heldBefore(n)) hits_.insert(n);
  }
  heldIndex_ = index_;
  for (const int n : hits_) {
    const auto base = static_cast<std::size_t>(n) * kIndexRecordLength;  // record n + 1
    heldIndex_[base + index_layout::kStatusOffset] += 1;
    heldIndex_[base + index_layout::kHoldMarkerOffset] =
        static_cast<char>(index_layout::kHoldMarker);
  }
}

std::vector<std::string> GeneratedHost::stopEntries() {
  std::vector<std::string> entries = {"SPAMCO", "ZAPHOD"};
  for (int i = 1; i <= kFillerEntries; ++i) entries.push_back("FILLER" + std::to_string(i));
  return entries;
}

std::string GeneratedHost::stopList() {
  std::string bytes = " 0\r\n";
  for (const auto& entry : stopEntries()) bytes += entry + "\r\n";
  return bytes;
}

std::string GeneratedHost::markLine() {
  return " " + std::to_string(kMessages);
}

std::vector<std::string> GeneratedHost::environment() const {
  return {"JARVOK_DRIVE_M=" + bodies_.path().string()};
}

HostRound::HostRound(const GeneratedHost& host) {
  folder_.parameters({";JARVOK_DIR = JARVOK\\", "KV_SIGN = N0CALL", "MSG_FILE = MAIL\\MESSAGES.IDX",
                      "MSG_DIR = M:\\"});
  folder_.stopList(" 0", GeneratedHost::stopEntries());
  folder_.rawIndex(host.index());
}

std::vector<std::string> HostRound::stopFolderNames() const {
  return namesIn(stopListPath().parent_path());
}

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

std::vector<int> reportedNumbers(std::string_view report) {
  constexpr std::string_view kBefore = " as Msg.# ";
  std::vector<int> numbers;
  for (const auto& line : crlfLines(report)) {
    if (!line.starts_with("Received from ")) continue;
    const auto at = line.find(kBefore);
    if (at == std::string::npos) continue;
    numbers.push_back(std::atoi(line.c_str() + at + kBefore.size()));
  }
  return numbers;
}

int reportHeaders(std::string_view report) {
  const auto lines = crlfLines(report);
  return static_cast<int>(std::count(lines.begin(), lines.end(), "SP N0CALL < N0CALL"));
}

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
    const bool holdOfHit = hits.contains(static_cast<int>(r)) &&
                           (index.compare(base, kIndexRecordLength, held) == 0 ||
                            index.compare(base, kIndexRecordLength, marked) == 0);
    if (!holdOfHit) changed.push_back(static_cast<std::int64_t>(r + 1));
  }
  return changed;
}

}  // namespace jarvok::testing
