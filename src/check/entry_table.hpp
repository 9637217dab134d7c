// The lines of `jarvok-check --entries`: one per stop list entry in list order, then the entries
// that match nothing, then one per --string candidate.
//
//   # entry matches   holds  share newest oldest  text
//         1    3120    3120  51.6%   6046      3  "unsubscribe"
//         2       0       0   0.0%      -      -  "% HAM %" searched as " HAM "
//   # match nothing: 2 "% HAM %"
//   # candidate 3 "73 de": matches 5, would add 3
//
// MATCHES counts the screened messages the entry occurs in anywhere (To address, subject, text;
// once per message), HOLDS those it is the entry that holds (the first in list order that
// occurs), SHARE is HOLDS of the screened messages, NEWEST and OLDEST the first and last message
// it holds in walk order ("-" when it holds none). With a bar, a column of up to 20 "#" shows
// the share (a whole column for 100 %) before the text. Texts are quoted and escaped as in the
// listing; "searched as" follows when percent padding changed the text.
#pragma once

#include <string>
#include <vector>

#include "check/entry_census.hpp"

namespace jarvok {

// The texts of the entries, list entries then candidates: as written and as searched.
struct EntryTexts {
  std::vector<std::string> written;
  std::vector<std::string> searched;
};

// The stop list's screened entries, then the --string items.
EntryTexts entryTextsFor(const StopList& list, const std::vector<std::string>& extraItems);

// The lines above, without line ends.
std::vector<std::string> entryTableLines(const EntryCensus& census, const EntryTexts& texts,
                                         bool bars);
// The same as JSON Lines: {"type":"entry",...} per list entry and {"type":"candidate",...} per
// candidate (entries matching nothing are those with "matches":0).
std::vector<std::string> entryJsonLines(const EntryCensus& census, const EntryTexts& texts);

}  // namespace jarvok
