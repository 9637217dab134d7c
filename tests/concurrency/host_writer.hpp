// The host writing its index while jarvok runs, and the model of what the index then holds.
//
// The test keeps a model of the host's index (the messages in order, without the bytes a hold
// changes); a host process, forked for one round, acts on the round's real index the way the host
// does (drops its oldest messages by writing a new file and renaming it over the old one, or by
// truncating the file and writing it again in chunks; appends new messages from the generated
// host's reserve), while the model is changed the same way. A host process keeps other writers
// out of the index with POSIX locks while it copies it (a read lock over the whole old file until
// it is renamed away, a write lock over the whole file while it is rewritten in place), and it
// copies the records as it finds them, hold bytes included.
//
// After a round the index must be the model with exactly the hits held (status + 1, hold marker
// 0xC6), nothing else changed and nothing grown, and every message held must appear in a report
// collected in the round. Timing decides only which moment of a run a host action meets; the
// invariants must hold whatever that moment is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "concurrency/generated_host.hpp"

namespace jarvok::testing {

// What the host process does in a round, in order.
enum class HostAction {
  compactByRename,  // drops the oldest `count` messages: new file, renamed over the index
  compactInPlace,   // drops the oldest `count` messages: truncated, then written again in chunks
  append,           // appends the next `count` messages of the reserve, one record per write
};

struct HostStep {
  HostAction action = HostAction::append;
  int count = 0;
};

// When the host process acts: once the report has grown to `reportBytes` (a moment in the middle
// of a run that holds messages), or once `fallbackMicros` have passed, whichever comes first.
struct HostTrigger {
  std::int64_t reportBytes = 0;
  std::int64_t fallbackMicros = 0;
};

class HostWriter {
 public:
  // The model of a fresh round's index: the generated host's messages, none held.
  explicit HostWriter(const GeneratedHost& host);

  // Forks a host process that waits for `trigger`, then performs `steps` on the index of
  // `round`; the model is changed the same way at once. Gives the process id (waitHostProcess
  // ends it).
  pid_t start(const HostRound& round, const HostTrigger& trigger,
              const std::vector<HostStep>& steps);

  // The index as the model says the host wrote it: the dummy record, then every record in order.
  std::string modelIndex() const;
  // The messages in the model that hit.
  std::set<int> modelHits() const;
  // The mark a clean run stores: the number of the newest message with a status that is screened.
  int expectedMark() const;

 private:
  const GeneratedHost& host_;
  std::vector<int> inIndex_;  // the generated host's places, in index order
  int nextReserve_ = 0;
};

// Waits for a host process; false (with a test failure) when it did not end with status 0.
bool waitHostProcess(pid_t pid);

}  // namespace jarvok::testing
