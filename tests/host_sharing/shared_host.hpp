// A generated host whose index a host process changes while jarvok runs, and the invariants that
// must hold after every round.
//
// The host folder (the layout of the end-to-end host) is generated at test time: tens of
// thousands of messages whose numbers run up to 65535 and start again at 1, a few percent of them
// with a hit on the stop list, some from the sysop or with a status that is never screened. The
// test keeps a model of what the host's index holds (the messages in order, without the bytes a
// hold changes); a host process, forked for one round, acts on the real index the way the host
// does (drops its oldest messages by writing a new file and renaming it over the old one, or by
// truncating the file and writing it again in chunks; appends new messages), while the model is
// changed the same way. A host process keeps other writers out of the index with POSIX locks
// while it copies it (a read lock over the whole old file until it is renamed away, a write lock
// over the whole file while it is rewritten in place), and it copies the records as it finds
// them, hold bytes included.
//
// After a round the index must be the model with exactly the hits held (status + 1, hold marker
// 0xC6), nothing else changed and nothing grown, and every message held must appear in a report
// collected in the round. Timing decides only which moment of a run a host action or a kill meets;
// the invariants must hold whatever that moment is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/host_folder.hpp"
#include "support/index_check.hpp"
#include "support/test_support.hpp"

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

struct GeneratedMessage {
  Message message;
  bool hits = false;  // a run must hold it
};

class SharedHost {
 public:
  // `indexed` messages in the index at the start of a round, `reserve` more that appends add.
  SharedHost(int indexed, int reserve);

  const TempDir& dir() const { return host_.dir(); }
  // Starts a round: the index holds the first `indexed` messages, none held; the stop list has
  // the round's starting mark; no report.
  void reset();
  // The mark a round starts with: just below the first message, so every message is new.
  double startMark() const;

  // Forks a host process that waits for `trigger`, then performs `steps` on the index; the model
  // is changed the same way at once. Gives the process id (waitHostProcess ends it).
  pid_t startHostProcess(const HostTrigger& trigger, const std::vector<HostStep>& steps);

  // The index as the model says the host wrote it: the dummy record, then every record in order.
  std::string modelIndex() const;
  // The messages in the model that hit.
  std::set<int> modelHits() const;
  // The mark a clean run stores: the number of the newest message with a status that is screened.
  int expectedMark() const;
  int messagesInIndex() const { return static_cast<int>(inIndex_.size()); }

  // The report now, if any.
  std::string report() const;
  std::string stopListFile() const { return host_.stopListFile(); }
  std::string stopListEntries() const;

 private:
  HostFolder host_;
  std::vector<GeneratedMessage> all_;  // the indexed ones first, then the reserve
  int indexed_ = 0;
  std::vector<int> inIndex_;  // positions in all_, in index order
  int nextReserve_ = 0;
};

// Waits for a host process; false (with a test failure) when it did not end with status 0.
bool waitHostProcess(pid_t pid);

// A jarvok process started in `directory` with its output thrown away.
pid_t startJarvok(const std::filesystem::path& directory);
// Ends the process with SIGKILL (if it still runs) and waits for it. Gives true when the kill
// ended it, false when it had ended by itself.
bool killAndWait(pid_t pid);
// Microseconds since an arbitrary start.
std::int64_t nowMicros();
// Waits until the file at `path` has at least `bytes` bytes or `micros` have passed.
void waitForSize(const std::filesystem::path& path, std::int64_t bytes, std::int64_t micros);

// Rounds a scenario runs: `normal`, fewer under the sanitizers (`sanitized`); the environment
// variable JARVOK_SHARING_ROUNDS, when set, overrides both.
int roundsFor(int normal, int sanitized);

}  // namespace jarvok::testing
