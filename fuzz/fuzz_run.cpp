// The whole run over a fuzzed host folder (stop list, index and one body from the input): the
// run ends with status 0, and the index changes only in the hold bytes of its records.
#include <algorithm>
#include <filesystem>

#include "fuzz_support.hpp"
#include "msgbase/index_record.hpp"
#include "platform/clock.hpp"
#include "platform/screen.hpp"
#include "platform/speaker.hpp"
#include "platform/system_log.hpp"
#include "run/run_driver.hpp"
#include "runtime/console.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

namespace {

// Splits the input at the first two bytes 0xFF 0x00 pairs: stop list, index, body.
std::vector<std::string> parts(std::string_view input) {
  std::vector<std::string> out;
  while (out.size() < 2) {
    const auto cut = input.find("\xFF\x00", 0, 2);
    if (cut == std::string_view::npos) break;
    out.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + 2);
  }
  out.emplace_back(input);
  out.resize(3);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto p = parts(fuzz::asBytes(data, size));
  std::filesystem::remove_all("MAIL");
  std::filesystem::create_directory("MAIL");
  std::filesystem::remove("STOP.OUT");
  fuzz::writeBytes("PARMS.KV", "KV_SIGN=SYSOP\r\nMSG_FILE=INDEX\r\nMSG_DIR=MAIL\\\r\n");
  fuzz::writeBytes("STOPLIST.CFG", p[0]);
  std::string index = p[1].substr(0, 8 * kIndexRecordLength);
  fuzz::writeBytes("INDEX", index);
  // Every record's message gets the same body.
  for (std::size_t at = 0; at + kIndexRecordLength <= index.size(); at += kIndexRecordLength) {
    IndexRecordBytes bytes{};
    std::copy_n(index.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
    fuzz::writeBytes("MAIL/KV" + decodeIndexRecord(bytes).numberDigits + ".MSG", p[2]);
  }

  platform::PosixFileSystem fileSystem;
  platform::DriveTable drives;
  platform::FixedClock clock(LocalTime{2026, 12, 22, 10, 20, 30, 0});
  platform::SilentSpeaker speaker;
  platform::MemorySystemLog log;
  platform::MemoryStream stream;
  Console console(stream);
  fuzz::require(runJarvok({fileSystem, drives, console, clock, speaker, log}) == 0);

  const std::string after = fuzz::readBytes("INDEX");
  fuzz::require(after.size() == index.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    const std::size_t k = i % kIndexRecordLength;
    if (k != index_layout::kStatusOffset && k != index_layout::kHoldMarkerOffset) {
      fuzz::require(after[i] == index[i]);
    }
  }
  return 0;
}
