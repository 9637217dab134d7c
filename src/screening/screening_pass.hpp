// The screening pass: the walk over the new messages (walk.hpp), each one screened and, on a hit,
// held and reported.
//
// A screened message shows its number at row 24, column 74 of the console, has its body loaded
// (a body that is missing, empty or too long passes the message over) and is matched against the
// stop strings. A hit holds the record in the index (when it still is the message screened, see
// holdIndexRecord) and appends a report entry. A message held by a run that did not finish is
// matched the same way, without its number on the console; a hit only appends its report entry:
// it is not held again and not counted as held, so every hold reaches the sysop once the run that
// follows a cut-short one has finished.
//
// The pass takes what it works with and gives back what it found; it owns no state of the run.
// The pieces are public so that a program that only lists what the stop list would hold can run
// the same steps without writing anything: the walk with walkNewMessages and each message with
// screenMessage. Only holdAndReport and runScreeningPass write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/host_parameters.hpp"
#include "msgbase/index_record.hpp"
#include "msgbase/message_body.hpp"
#include "platform/clock.hpp"
#include "runtime/console.hpp"
#include "runtime/file_table.hpp"
#include "screening/finding.hpp"
#include "screening/stop_matcher.hpp"
#include "screening/walk.hpp"

namespace jarvok {

// Screening one message: its body loaded (file 2, closed again) into `bodyBuffer`, which the
// caller reuses from message to message, and matched with its To address and title.
struct MessageScreening {
  bool bodyLoaded = false;         // false: the body is missing, empty or too long
  bool bodyMissing = false;        // passed over for want of the body file
  std::optional<Finding> finding;  // the hit, if any (never one without a body)
  std::string_view text;           // the text searched, a view into the body buffer
};
MessageScreening screenMessage(FileTable& files, std::string_view messageDirectory,
                               const IndexRecord& record, const StopMatcher& matcher,
                               BodyBuffer& bodyBuffer);

// What the pass found: the walk's progress (the new high-water mark and the number being
// screened), with the holds and report entries of this pass. The pass fills it as it goes, so
// after a failure it holds the values as they stood.
struct ScreeningResult : WalkProgress {
  // Messages whose text was searched (their body loaded); those held by an earlier run and
  // reported again here do not count.
  int screenedCount = 0;
  float heldCount = 0;    // messages held; the end line shows it
  int reportEntries = 0;  // entries written to the report
  // New messages to be screened that were passed over for want of their body file: how many,
  // and the number digits and body path of the first kNotedMissingBodies of them, newest first.
  int missingBodies = 0;
  std::vector<std::string> firstMissingNumbers;
  std::string firstMissingPath;
};
inline constexpr std::size_t kNotedMissingBodies = 5;

// Told of a message held, as soon as its hold is written into the index (before the index is
// closed and the report entry begun, so that a hold whose close or entry then fails is told too).
// It must not raise.
using HeldMessage = std::function<void(const IndexRecord&, const Finding&)>;

// Holds record n of the index noted in `result` through the walk's `holds` and reports it: when
// the hold is written (the record still is the message screened), `onHeld` told (when set),
// heldCount + 1 and the report entry appended with `clock` read now, reportEntries + 1; otherwise
// nothing. reportEntries counts the entry as soon as it is begun, so a report whose entry failed
// is kept (with its header and the entries before).
void holdAndReport(FileTable& files, IndexHolds& holds, const HostParameters& parameters,
                   std::int64_t n, const IndexRecord& record, const Finding& finding,
                   platform::Clock& clock, ScreeningResult& result, const HeldMessage& onHeld = {});
// Reports a message held by a run that did not finish: the report entry alone, reportEntries + 1.
void reportAgain(FileTable& files, std::string_view sysopCall, const IndexRecord& record,
                 const Finding& finding, platform::Clock& clock, ScreeningResult& result);

// What the pass works with.
struct PassInput {
  FileTable& files;
  const HostParameters& parameters;
  const std::vector<std::string>& searchTexts;  // the stop strings screened, in stop list order
  float highWaterMark;                          // as loaded
  Console& console;                             // shows each screened message's number
  platform::Clock& clock;                       // read for each report entry
  // Told of each message held (see holdAndReport); may be empty.
  HeldMessage onHeld{};
};

// The whole pass. Sets `result` from its start (the high-water mark as loaded, no holds) and fills
// it as it goes. Failures end the pass and are raised to the caller; holds already written stay
// written.
void runScreeningPass(const PassInput& input, ScreeningResult& result);

}  // namespace jarvok
