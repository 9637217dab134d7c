/*
 * Turns short descriptions of messages, parameters and stop lists into the bytes of a host folder
 * and writes them under a temporary directory. The free functions only build bytes, while the
 * members of HostFolder put them at the paths its layout gives. `messages` joins the two: it
 * builds the index and writes the bodies, then the index.
 */
#include "support/host_folder.hpp"

#include <utility>

#include "support/index_builder.hpp"

namespace jarvok::testing {

std::string indexRecordOf(const Message& m) {
  return recordBytes(
      makeIndexRecord({.number = m.number,
                       .status = m.status,
                       .toAddress = m.to,
                       .fromCall = m.from,
                       .title = m.title,
                       .holdMarker = m.status % 2 != 0 ? index_layout::kHoldMarker
                                                       : static_cast<unsigned char>(0)}));
}

std::string bodyOf(const Message& m) {
  return crlf({"R:240307/1412Z @:N0CALL.#NCA.CA.USA.NOAM #:4711 [Riverside]",
               "R:240307/1350Z @:K1BBS.#WMA.MA.USA.NOAM #:0815 [Hilltop]", ""}) +
         m.text;
}

std::string withHolds(std::string index, const std::vector<std::int64_t>& records) {
  // Record n starts at (n - 1) * 272, so record 2 starts at byte 272. A record outside the index
  // makes `at` throw. A record listed twice has its status raised twice.
  for (const auto n : records) {
    const auto base = static_cast<std::size_t>(n - 1) * kIndexRecordLength;
    auto& status = index.at(base + index_layout::kStatusOffset);
    status = static_cast<char>(static_cast<unsigned char>(status) + 1);
    index.at(base + index_layout::kHoldMarkerOffset) = static_cast<char>(index_layout::kHoldMarker);
  }
  return index;
}

HostFolder::HostFolder(HostLayout layout) : layout_(std::move(layout)) {}

void HostFolder::parameters(std::initializer_list<std::string_view> lines) const {
  dir_.write("PARMS.KV", crlf(lines));
}

void HostFolder::standardParameters(std::string_view sysopCall) const {
  // The paths below are fixed text and do not follow `layout_`, so they fit only the usual layout.
  const std::string sign = "KV_SIGN = " + std::string(sysopCall);
  parameters({";JARVOK_DIR = JARVOK\\", sign, "MSG_FILE = MAIL\\MESSAGES.IDX", "MSG_DIR = MAIL\\"});
}

void HostFolder::stopList(std::string_view header, const std::vector<std::string>& entries) const {
  std::string bytes = std::string(header) + "\r\n";
  for (const auto& e : entries) bytes += e + "\r\n";
  dir_.write(layout_.stopList, bytes);
}

void HostFolder::index(const std::vector<IndexRecordBytes>& records) const {
  rawIndex(indexFileBytes(records));
}

void HostFolder::rawIndex(std::string_view bytes) const {
  dir_.write(layout_.index, bytes);
}

void HostFolder::body(int number, std::string_view bytes) const {
  dir_.write(layout_.bodies + "/KV" + std::to_string(number) + ".MSG", bytes);
}

std::string HostFolder::messages(const std::vector<Message>& list) const {
  // The dummy record shifts the list by one: the first message lies in record 2, from byte 272 on.
  std::string index(kIndexRecordLength, '\0');
  for (const auto& m : list) {
    index += indexRecordOf(m);
    // A message without a body still gets its index record, so a test can have an entry whose file
    // is absent.
    if (m.withBody) body(m.number, bodyOf(m));
  }
  rawIndex(index);
  return index;
}

}  // namespace jarvok::testing
