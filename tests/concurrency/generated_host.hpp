// A host of tens of thousands of messages, made at test time, for tests in which several real
// processes act on one host folder.
//
// The bodies are written once per generated host into a folder of their own, which every round
// shares (a run only reads them; the folder is reached as drive M:); each round gets a fresh host
// folder with the parameter file, the stop list and a copy of the index. What a complete run
// must do is known in advance: which records it holds, the mark it stores, the stop list it leaves.
//
// The messages follow one pattern by their place in the index (the first message is place 1): a
// subject hit every 97th, a text hit every 131st, a To-address hit every 293rd; from the sysop
// every 500th (never held); held already every 1000th starting at 1 (never held again); a status
// that is never screened every 211th, a status 2 (screened, held to 3) every 13th.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_folder.hpp"
#include "support/index_check.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {

struct GeneratedHostOptions {
  int messages = 30000;  // in the index at the start of a round
  int reserve = 0;       // more messages, with their bodies, that a host process may append
  // The number of the first message; the numbers pass 65535 and start again at 1.
  int firstNumber = 1;
};

class GeneratedHost {
 public:
  static constexpr int kMessages = GeneratedHostOptions{}.messages;

  explicit GeneratedHost(const GeneratedHostOptions& options = {});
  GeneratedHost(const GeneratedHost&) = delete;
  GeneratedHost& operator=(const GeneratedHost&) = delete;

  // The host of this test program with the default options, made at the first call.
  static const GeneratedHost& shared();

  const GeneratedHostOptions& options() const { return options_; }
  const std::string& index() const { return index_; }
  // The index as a complete run leaves it: every record with a hit held once.
  const std::string& heldIndex() const { return heldIndex_; }
  // The message numbers a complete run holds.
  const std::set<int>& hits() const { return hits_; }
  // The stop list as a round starts with it (the mark just below the first message, so that every
  // message is new), its entries, and its first line after a complete run.
  std::string stopList() const;
  static std::vector<std::string> stopEntries();
  std::string markLine() const;
  std::vector<std::string> environment() const;

  // Message `place` (1 for the first in the index, up to messages + reserve): its number, its
  // 272-byte record, whether a run holds it, and whether a run screens it (a status of at most 33).
  int numberAt(int place) const;
  std::string recordAt(int place) const;
  bool hitsAt(int place) const;
  bool screenedAt(int place) const;

 private:
  GeneratedHostOptions options_;
  TempDir bodies_;
  std::string index_;
  std::string heldIndex_;
  std::set<int> hits_;
};

// One round's host folder (support/host_folder.hpp): PARMS.KV, JARVOK\STOPLIST.CFG and
// MAIL\MESSAGES.IDX as the generated host has them, the bodies on drive M:.
class HostRound {
 public:
  explicit HostRound(const GeneratedHost& host);
  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path stopListPath() const { return path() / folder_.layout().stopList; }
  std::filesystem::path indexPath() const { return path() / folder_.layout().index; }
  std::filesystem::path reportPath() const { return path() / "STOP.OUT"; }
  std::string stopList() const { return folder_.stopListFile(); }
  std::string index() const { return folder_.index(); }
  bool hasReport() const { return folder_.hasReport(); }
  std::string report() const { return folder_.reportFile(); }
  // The report now, or "" when there is none.
  std::string reportIfAny() const { return hasReport() ? report() : std::string(); }
  // The names in the stop list's folder (a temporary left behind shows).
  std::vector<std::string> stopFolderNames() const;

 private:
  HostFolder folder_;
};

// The lines of a text file with CR LF line ends (the line ends not included).
std::vector<std::string> crlfLines(std::string_view bytes);
// How often the report's first header line appears in it.
int reportHeaders(std::string_view report);
// The number of held messages an end line shows, or -1 when the output has no end line.
int heldOnEndLine(std::string_view output);
// The numbers of the records in which `index` differs from `original` in any other way than the
// two hold bytes (status + 1, hold marker 0xC6) of a record with a hit, or the marker alone (a run
// killed between the two writes of a hold); empty when none does. For a host whose first message
// is number 1 (record n + 1 holds message n).
std::vector<std::int64_t> recordsChangedOtherwise(const std::string& original,
                                                  const std::string& index,
                                                  const std::set<int>& hits);

}  // namespace jarvok::testing
