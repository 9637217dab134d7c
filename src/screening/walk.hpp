// The walk over the new messages, newest first: the one walk of jarvok and jarvok-check.
//
// The walk visits every whole record of the index once, from the last whole record down to
// record 2 (record 1 is never read; a partial record at the end of the file is not read). Each
// record is classified by its decoded fields, in this order:
//
//   1. status above 33                      passed over; it does not count for the high-water mark
//   2. (the high-water step: the first record to get here gives the new high-water mark)
//   3. number not newer than the mark       the walk ends here (base/message_number.hpp: the
//                                           numbers wrap past 65535); so does a record of zero
//                                           bytes, whatever the mark
//   4. from the sysop (exact bytes)         passed over
//   5. status odd, hold marker 0xC6         held by a run that did not finish, not yet reported:
//                                           handed to the caller to be reported, not held again
//   6. status odd (already held)            passed over
//   7. otherwise                            screened: handed to the caller
//
// The index is the same file, and long enough, for the whole walk: its identity (device, inode)
// and length are noted when the walk starts, every read of a record checks them on the status its
// open takes, and the walk checks once more at its end that the index's path still names that
// file. A file replaced or shortened meanwhile, or a read that comes back short, ends the walk
// with kBadRecordNumber; a record is never read as zeros. Records the host appends during the walk
// lie beyond it: the next walk sees them.
//
// The walk itself only reads the index (file 1, closed after each record); what is done with a
// message handed over is the caller's: the screening pass loads, matches and holds (or only
// reports) it, the dry run of jarvok-check loads and matches it and only lists it.
//
// On a cold page cache the walk gives hints that change nothing it reads: the index's pages are
// advised when it is noted, and when the caller's read of a body had to wait for the disk
// (FileTable::takeReadWaited), the walk looks at the next kBodiesAhead records (one read-only
// open of the index) and advises the bodies of those it will hand over (adviseFileAhead), each
// record once. Every record and body is still opened, read and closed at its own turn; nothing
// read for a hint is used, and a hint never fails the walk. To tell whether a read would wait, a
// body read is tried without waiting first (FileTable::tryNextReadWithoutWaiting), which costs more
// than a plain read when the bytes are in memory, so only some are: the first body; while reads
// wait, each next one; after a read that did not wait, every kBodiesAhead / 4 records inside the
// bodies advised and the first body past them, or, with none advised (a warm cache), the first
// kBodiesAhead records on. A message whose body was not read passes its try on to the next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/host_parameters.hpp"
#include "msgbase/index_record.hpp"
#include "runtime/file_table.hpp"

namespace jarvok {

// Records looked at ahead for a hint when a body read waited.
inline constexpr std::int64_t kBodiesAhead = 32;

// What the walk does with one record.
enum class RecordVerdict {
  passOverStatus,  // status above 33: passed over before anything else
  endOfWalk,       // not newer than the high-water mark: the walk ends at this record
  passOverSysop,   // sent by the sysop
  reportAgain,     // held (odd status, hold marker 0xC6) by a run that did not finish
  passOverHeld,    // already held (odd status)
  screen,          // to be screened
};

// The record tests in their order. A `highWaterMark` below 0 lets every number through, so a
// caller can look at old messages under the other tests too.
RecordVerdict classifyRecord(const IndexRecord& record, float highWaterMark,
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
WalkRange walkRecordNumbers(const NotedIndex& index);
// What the walk has found so far; left as it stands when a failure ends the walk.
struct WalkProgress {
  // The index as the walk found it at its start; a hold checks it as every read does.
  NotedIndex index;
  // The new high-water mark: the number of the first record that reached the high-water step;
  // until one did, what the caller set (the mark as loaded).
  float highWaterMark = 0;
  // The number digits of the last record that reached the high-water step (the message being
  // screened when a failure ends the walk).
  std::string currentNumberDigits;
  // The first record that reached the high-water step ended the walk with a number other than
  // the mark: the mark stood above the newest message, and nothing was new by it.
  bool markAboveNewest = false;
};

// A message the walk hands over: its record number, its decoded record (valid for the call) and
// whether it is to be screened and held, or was held by a run that did not finish and is only to
// be reported.
struct WalkMessage {
  std::int64_t recordNumber = 0;
  const IndexRecord& record;
  bool heldNotReported = false;
};
using ScreenMessage = std::function<void(const WalkMessage& message)>;

// Walks the index of `parameters` as above, ending at the first record whose number is not newer
// than `highWaterMark`, and calls `screen` for every record to be screened or reported again.
// Failures of the walk and of `screen` are raised with `progress` as it stood.
void walkNewMessages(FileTable& files, const HostParameters& parameters, float highWaterMark,
                     WalkProgress& progress, const ScreenMessage& screen);

}  // namespace jarvok
