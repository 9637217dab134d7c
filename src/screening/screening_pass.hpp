// The screening pass: the walk over new messages, newest first.
//
// The walk visits every whole record of the index once, from the last whole record down to
// record 2 (record 1 is never read; a partial record at the end of the file is not read). Each
// record is classified by its decoded fields, in this order:
//
//   1. status above 33                      passed over; it does not count for the high-water mark
//   2. (the high-water step: the first record to get here gives the new high-water mark)
//   3. number not above lastScreened        the walk ends here
//   4. from the sysop (exact bytes)         passed over
//   5. status odd (already held)            passed over
//   6. otherwise                            screened
//
// A screened message shows its number at row 24, column 74 of the console, has its body loaded
// (a body that is missing, empty or too long passes the message over) and is matched against the
// stop list. A hit holds the record in the index and appends a report entry.
//
// The pieces are public so that a program that only lists what the stop list would hold can run
// the same tests without writing anything: walk the records with walkRecordNumbers, decode each
// with readWalkRecord, classify it with classifyRecord and screen it with screenMessage. Only
// holdAndReport and runScreeningPass write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/index_record.hpp"
#include "msgbase/message_body.hpp"
#include "run/run_context.hpp"
#include "runtime/file_table.hpp"
#include "screening/finding.hpp"
#include "screening/stop_matcher.hpp"

namespace jarvok {

// What the walk does with one record.
enum class RecordVerdict {
  passOverStatus,  // status above 33: passed over before anything else
  endOfWalk,       // not newer than lastScreened: the walk ends at this record
  passOverSysop,   // sent by the sysop
  passOverHeld,    // already held (odd status)
  screen,          // to be screened
};

// The record tests in their order. A `lastScreened` below 0 lets every number through, so a
// caller can look at old messages under the other tests too.
RecordVerdict classifyRecord(const IndexRecord& record, float lastScreened,
                             std::string_view sysopCall);
// True for every verdict but passOverStatus: such a record reaches the high-water step, and the
// first one to reach it in a walk gives the new high-water mark.
bool reachesHighWaterStep(RecordVerdict verdict);

// The record numbers of the walk, newest first: the last whole record of the index down to 2.
// Nothing when the index holds fewer than two whole records (or does not exist).
struct WalkRange {
  std::int64_t first = 0;  // the last whole record
  std::int64_t last = 2;
  bool empty() const { return first < last; }
};
WalkRange walkRecordNumbers(FileTable& files, const std::string& indexPath);
// Reads and decodes record n of the index (file 1, closed again).
IndexRecord readWalkRecord(FileTable& files, const std::string& indexPath, std::int64_t n);
// The same into a record the walk reuses from record to record.
void readWalkRecord(FileTable& files, const std::string& indexPath, std::int64_t n,
                    IndexRecord& record);

// Screening one message: its body loaded (file 2, closed again) into `bodyBuffer`, which the
// caller reuses from message to message, and matched with its To address and title.
struct MessageScreening {
  bool bodyLoaded = false;         // false: the body is missing, empty or too long
  std::optional<Finding> finding;  // the hit, if any (never one without a body)
};
MessageScreening screenMessage(FileTable& files, std::string_view messageDirectory,
                               const IndexRecord& record, const StopMatcher& matcher,
                               BodyBuffer& bodyBuffer);

// Holds record n and reports it: heldCount + 1, the hold marks written into the index, the
// report entry appended with the clock read now, reportEntries + 1. reportEntries counts the
// entry as soon as it is begun, so a report with a partly written entry is kept.
void holdAndReport(RunContext& context, std::int64_t n, const IndexRecord& record,
                   const Finding& finding);

// The whole pass over the run's context. Sets `stopList.newHighWater` (from the first record
// that reaches the high-water step), `walk.heldCount`, `walk.reportEntries` and
// `walk.currentNumberDigits` (from every record that reaches the high-water step). Failures end
// the pass and are raised to the run driver; holds already written stay written.
void runScreeningPass(RunContext& context);

}  // namespace jarvok
