// A KV host folder in a temporary directory: the one way the tests build a host.
//
// A host folder holds the host's parameter file PARMS.KV, Jarvok's stop list, the message index
// and the message bodies (KV<number>.MSG). Where the last three lie on disk is the folder's
// `HostLayout`; the parameter file is written apart from it, with its lines exactly as a test
// gives them, so a test can name the same files in another letter case or spacing. The usual
// layout is the bundled example's: the stop list in JARVOK/, the index MAIL/MESSAGES.IDX and the
// bodies in MAIL/. Nothing is created until a test writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/index_layout.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {

// The paths of the host's files on disk, relative to the folder, with '/' between parts.
struct HostLayout {
  std::string stopList = "JARVOK/STOPLIST.CFG";
  std::string index = "MAIL/MESSAGES.IDX";
  std::string bodies = "MAIL";  // the directory of the body files
};

// A message as `HostFolder::messages` writes it: its index record and its body.
struct Message {
  int number = 0;
  int status = 0;  // an odd status also sets the hold marker, as a held message has it
  std::string to = "ALL";
  std::string from = "K1ABC";
  std::string title = "Club news";
  std::string text = "Nothing to see here.\r\n73\r\n";  // after the forwarding header
  bool withBody = true;
};

// The 272 bytes of the index record of `m`.
std::string indexRecordOf(const Message& m);
// The body file of `m`: two forwarding header ("R:") lines, an empty line, then m.text. A
// position in the stripped text is thus the position in `m.text` plus 2.
std::string bodyOf(const Message& m);
// `index` with record n (1-based) held: its status byte + 1 and its hold marker 0xC6.
std::string withHolds(std::string index, const std::vector<std::int64_t>& records);

class HostFolder {
 public:
  explicit HostFolder(HostLayout layout = {});

  const TempDir& dir() const { return dir_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  const HostLayout& layout() const { return layout_; }

  // PARMS.KV with these lines (CR LF after each).
  void parameters(std::initializer_list<std::string_view> lines) const;
  // PARMS.KV naming the usual layout, for the sysop `sysopCall`.
  void standardParameters(std::string_view sysopCall = "N0CALL") const;
  // The stop list: the header line, then one line per entry (CR LF after each).
  void stopList(std::string_view header, const std::vector<std::string>& entries) const;
  // The index holding these records in order (record 1 first).
  void index(const std::vector<IndexRecordBytes>& records) const;
  void rawIndex(std::string_view bytes) const;
  // The body file of message `number`.
  void body(int number, std::string_view bytes) const;
  // The index: a dummy record 1 of zero bytes, then one record per message in order (record 2
  // first), and the body of every message that has one. Gives the index bytes.
  std::string messages(const std::vector<Message>& list) const;

  std::string index() const { return dir_.read(layout_.index); }
  std::string stopListFile() const { return dir_.read(layout_.stopList); }
  bool hasReport() const { return dir_.exists("STOP.OUT"); }
  std::string reportFile() const { return dir_.read("STOP.OUT"); }

 private:
  TempDir dir_;
  HostLayout layout_;
};

}  // namespace jarvok::testing
