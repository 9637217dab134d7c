// `jarvok-check --explain N`: what a run does with message N, and why.
//
// The message is the newest record of the index numbered N (the walk's order). Its record is put
// to the walk's tests in their order against the stop list's high-water mark (walk.hpp), its body
// is loaded as a run loads it, and every entry is tried in every place, so that also a message a
// run passes over, or one already held, shows what it matches:
//
//   message 1028 (record 17) FROM="K1ABC" TO="ALL" STATUS=1 TITLE="Cheap meds"
//   a run passes it over: it is held already (its status is odd)
//   body MAIL\KV1028.MSG: 412 bytes, searched
//   entry 3 "VIAGRA" matches: Found the string ( VIAGRA ) starting at letter # 57 of the message
//   text entry 5 "MEDS" matches: Found the string ( MEDS ) in the Subject line the run holds it for
//   entry 3, the first in list order that matches
//
// A place is named as the report names it. The line that names the entry is the stop matcher's
// own finding, so it is what a run decides; for a message the run passes over it says which
// entry would hold it were it screened. Texts are escaped as in the listing.
#pragma once

#include <string>
#include <vector>

#include "base/file_in_use.hpp"
#include "check/entry_table.hpp"
#include "config/configuration.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

struct Explanation {
  bool found = false;              // a record numbered N is in the index
  std::vector<std::string> lines;  // without line ends; JSON objects when asked for JSON
};

// Explains message `number` of the host of `configuration` with the entries of `texts` (the stop
// list's screened entries, then the --string items; entry i at i - 1). Reads the index
// (file 1) and the body (file 2), closed again. Raises as the walk and the body loading do, with
// the table's file in use naming the file a failure concerns.
Explanation explainMessage(FileTable& files, const Configuration& configuration,
                           const EntryTexts& texts, int number, bool json);

}  // namespace jarvok
