// A KV host folder for end-to-end runs of the jarvok binary, and the expected console lines.
//
// The host has the layout of the bundled example: PARMS.KV in the folder, the stop list in
// JARVOK\, the index MAIL\MESSAGES.IDX (record 1 the host's dummy record) and the bodies in MAIL\.
// Every body starts with two forwarding header lines and an empty line, so a position in the
// stripped text is the position in `Message::text` plus 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace jarvok::testing {

struct Message {
  int number = 0;
  int status = 0;
  std::string to = "ALL";
  std::string from = "K1ABC";
  std::string title = "Club news";
  std::string text = "Nothing to see here.\r\n73\r\n";  // after the forwarding header
  bool withBody = true;
};

// The start line with its authorship notice masked, and the end line with its time masked.
std::string startLine();
std::string endLine(int held);
// The console output with the authorship notice and every time of day masked (see startLine).
std::string maskConsole(std::string output);
// The report with every "date at time" masked as "MM-DD-YYYY at hh:mm:ss".
std::string maskReport(std::string report);

// The 272 bytes of the index record of `m`.
std::string indexRecordOf(const Message& m);
// The body file of `m`: two "R:" lines, an empty line, then m.text.
std::string bodyOf(const Message& m);
// `index` with record n (1-based) held: its status byte + 1 and its hold marker 0xC6.
std::string withHolds(std::string index, const std::vector<std::int64_t>& records);

class E2eHost {
 public:
  E2eHost();
  const TempDir& dir() const { return dir_; }

  // PARMS.KV with these lines (CR LF after each).
  void parameters(std::initializer_list<std::string_view> lines);
  // PARMS.KV for the sysop `sysopCall` and the usual paths.
  void standardParameters(std::string_view sysopCall = "N0CALL");
  // JARVOK\STOPLIST.CFG: the header line, then one line per entry.
  void stopList(std::string_view header, const std::vector<std::string>& entries);
  // The index: the dummy record, then one record per message in order (record 2 first), and
  // every body. Gives the index bytes.
  std::string messages(const std::vector<Message>& list);
  void rawIndex(std::string_view bytes);

  // Runs jarvok in the host folder (and checks that it wrote nothing to standard error).
  ProcessResult run() const;
  std::string index() const { return dir_.read("MAIL/MESSAGES.IDX"); }
  std::string stopListFile() const { return dir_.read("JARVOK/STOPLIST.CFG"); }
  bool hasReport() const { return dir_.exists("STOP.OUT"); }
  std::string report() const { return maskReport(dir_.read("STOP.OUT")); }

 private:
  TempDir dir_;
};

// The report header for `sysopCall`; the place lines of a hit; the lines of one entry, with the
// date and time masked, ending in the place lines given.
std::string reportHeader(std::string_view sysopCall);
std::string subjectHit(std::string_view searchText);
std::string toAddressHit(std::string_view searchText);
std::string textHit(std::string_view searchText, int position);
std::string reportEntry(const Message& m, std::string_view hitLines);

}  // namespace jarvok::testing
