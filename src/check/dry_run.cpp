#include "check/dry_run.hpp"

#include <algorithm>
#include <exception>
#include <ostream>
#include <vector>

#include "base/failure.hpp"
#include "base/message_number.hpp"
#include "check/read_only_file_system.hpp"
#include "config/configuration.hpp"
#include "config/stop_list.hpp"
#include "msgbase/message_body.hpp"
#include "screening/screening_pass.hpp"
#include "screening/stop_matcher.hpp"
#include "screening/walk.hpp"

namespace jarvok {

namespace {

constexpr int kExitRan = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;

// Below every message number, so that the walk lets every number through.
constexpr float kNoHighWaterMark = -1;

// The stop list's screened entries, then the --string items.
std::vector<std::string> searchTextsFor(const StopList& list, const CheckOptions& options) {
  const std::size_t screened =
      std::min(list.searchText.size(), static_cast<std::size_t>(std::max(list.entryCount, 0)));
  std::vector<std::string> texts(list.searchText.begin(),
                                 list.searchText.begin() + static_cast<std::ptrdiff_t>(screened));
  for (const auto& item : options.extraItems) texts.push_back(removePercentPadding(item));
  return texts;
}

bool inRange(const IndexRecord& record, const CheckOptions& options) {
  if (options.fromNumber && record.number < *options.fromNumber) return false;
  if (options.toNumber && record.number > *options.toNumber) return false;
  return true;
}

class HostCheck {
 public:
  HostCheck(FileTable& files, const CheckOptions& options, FileInUse& current)
      : files_(files), options_(options), current_(current) {}

  CheckSummary run(const std::function<void(const WouldHold&)>& onHold,
                   const std::function<void(const IndexRecord&)>& onHeldNotReported) {
    const Configuration configuration = loadConfiguration(files_, current_);
    const StopList& list = configuration.stopList;
    const HostParameters& parameters = configuration.parameters;
    const std::vector<std::string> searchTexts = searchTextsFor(list, options_);
    const StopMatcher matcher(searchTexts);
    summary_.highWaterMark = list.highWaterMark;
    WalkProgress progress;
    progress.highWaterMark = list.highWaterMark;
    const float walkMark = options_.allMessages ? kNoHighWaterMark : list.highWaterMark;
    walkNewMessages(files_, parameters, walkMark, current_, progress,
                    [&](const WalkMessage& message) {
                      if (!inRange(message.record, options_)) return;
                      if (message.heldNotReported) {
                        // With --all the walk goes past the mark, where holds were reported.
                        if (!isNewerThanMark(message.record.number, list.highWaterMark)) return;
                        ++summary_.heldNotReported;
                        if (onHeldNotReported) onHeldNotReported(message.record);
                        return;
                      }
                      screen(parameters, message.recordNumber, message.record, matcher, onHold);
                    });
    summary_.newHighWaterMark = progress.highWaterMark;
    return summary_;
  }

 private:
  void screen(const HostParameters& parameters, std::int64_t n, const IndexRecord& record,
              const StopMatcher& matcher, const std::function<void(const WouldHold&)>& onHold) {
    const MessageScreening screening =
        screenMessage(files_, parameters.messageDirectory, record, matcher, bodyBuffer_, current_);
    if (!screening.bodyLoaded) return;
    ++summary_.screened;
    if (!screening.finding) return;
    ++summary_.held;
    onHold(WouldHold{n, record, *screening.finding});
  }

  FileTable& files_;
  const CheckOptions& options_;
  FileInUse& current_;
  BodyBuffer bodyBuffer_;
  CheckSummary summary_;
};

// Runs the check on a read-only view of the file system; prints as it goes.
int checkOnReadOnlyFiles(const CheckOptions& options, CheckPlatform platform) {
  ReadOnlyFileSystem readOnly(platform.fileSystem);
  FileTable files(readOnly, platform.drives);
  FileInUse current;
  try {
    const CheckSummary summary = checkHost(
        files, options, current,
        [&](const WouldHold& m) { platform.out << checkLine(m.record, m.finding) << '\n'; },
        [&](const IndexRecord& record) { platform.out << heldNotReportedLine(record) << '\n'; });
    platform.out << checkSummaryLine(summary) << '\n' << std::flush;
    return kExitRan;
  } catch (const Failure& failure) {
    platform.out << std::flush;
    platform.err << "jarvok-check: cannot read " << current.describe() << ": failure "
                 << failure.number() << " (" << failureKind(failure.number()).description << ")";
    if (readOnly.refusedCalls() > 0) platform.err << "; a write was refused";
    platform.err << '\n';
  } catch (const std::exception& error) {
    platform.out << std::flush;
    platform.err << "jarvok-check: " << error.what() << '\n';
  }
  return kExitUnreadable;
}

}  // namespace

CheckSummary checkHost(FileTable& files, const CheckOptions& options, FileInUse& current,
                       const std::function<void(const WouldHold&)>& onHold,
                       const std::function<void(const IndexRecord&)>& onHeldNotReported) {
  return HostCheck(files, options, current).run(onHold, onHeldNotReported);
}

int runCheckCommand(const ParsedCommandLine& command, CheckPlatform platform) {
  switch (command.command) {
    case CheckCommand::help:
      platform.out << checkUsageText() << std::flush;
      return kExitRan;
    case CheckCommand::version:
      platform.out << checkVersionText() << std::flush;
      return kExitRan;
    case CheckCommand::usageError:
      platform.err << "jarvok-check: " << command.error << "\n"
                   << "Try 'jarvok-check --help' for more information.\n";
      return kExitUsage;
    case CheckCommand::run:
      break;
  }
  return checkOnReadOnlyFiles(command.options, platform);
}

}  // namespace jarvok
