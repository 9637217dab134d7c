// A host of tens of thousands of messages, made at test time, for tests in which several real
// processes act on one host folder.
//
// The bodies are written once per test program into a folder of their own, which every round
// shares (a run only reads them; the folder is reached as drive M:); each round gets a fresh host
// folder with the parameter file, the stop list and a copy of the index. What a complete run
// must do is known in advance: which records it holds, the mark it stores, the stop list it leaves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {

class GeneratedHost {
 public:
  static constexpr int kMessages = 30000;

  // The host of this test program, made at the first call.
  static const GeneratedHost& shared();

  const std::string& index() const { return index_; }
  // The index as a complete run leaves it: every record with a hit held once.
  const std::string& heldIndex() const { return heldIndex_; }
  // The message numbers a complete run holds.
  const std::set<int>& hits() const { return hits_; }
  // The stop list as a round starts with it, its entries, and its first line after a complete run.
  static std::string stopList();
  static std::vector<std::string> stopEntries();
  static std::string markLine();
  std::vector<std::string> environment() const;

 private:
  GeneratedHost();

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
  std::string stopList() const { return folder_.stopListFile(); }
  std::string index() const { return folder_.index(); }
  bool hasReport() const { return folder_.hasReport(); }
  std::string report() const { return folder_.reportFile(); }
  // The names in the stop list's folder (a temporary left behind shows).
  std::vector<std::string> stopFolderNames() const;

 private:
  HostFolder folder_;
};

// The lines of a text file with CR LF line ends (the line ends not included).
std::vector<std::string> crlfLines(std::string_view bytes);
// The message numbers of a report's entries, in the order of the entries.
std::vector<int> reportedNumbers(std::string_view report);
// How often the report's first header line appears in it.
int reportHeaders(std::string_view report);
// The number of held messages an end line shows, or -1 when the output has no end line.
int heldOnEndLine(std::string_view output);
// The numbers of the records in which `index` differs from `original` in any other way than the
// two hold bytes (status + 1, hold marker 0xC6) of a record with a hit, or the marker alone (a run
// killed between the two writes of a hold); empty when none does.
std::vector<std::int64_t> recordsChangedOtherwise(const std::string& original,
                                                  const std::string& index,
                                                  const std::set<int>& hits);

}  // namespace jarvok::testing
