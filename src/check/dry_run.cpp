#include "check/dry_run.hpp"

#include <algorithm>
#include <exception>
#include <ostream>
#include <vector>

#include "base/failure.hpp"
#include "check/read_only_file_system.hpp"
#include "config/host_parameters.hpp"
#include "config/stop_list.hpp"
#include "msgbase/message_body.hpp"
#include "screening/screening_pass.hpp"
#include "screening/stop_matcher.hpp"

namespace jarvok {

namespace {

constexpr int kExitRan = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitUsage = 2;

// Below every message number, so that classifyRecord lets every number through.
constexpr float kNoHighWater = -1;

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
  HostCheck(FileTable& files, const CheckOptions& options, CheckedFile& current)
      : files_(files), options_(options), current_(current) {}

  CheckSummary run(const std::function<void(const WouldHold&)>& onHold) {
    loadConfiguration();
    const StopMatcher matcher(searchTexts_);
    const WalkRange range = walkRecordNumbers(files_, parameters_.indexPath);
    for (std::int64_t n = range.first; n >= range.last; --n) {
      if (!visit(n, matcher, onHold)) break;
    }
    return summary_;
  }

 private:
  void loadConfiguration() {
    current_ = {"the parameter file", std::string(kParameterFileName)};
    parameters_ = readHostParameters(files_);
    closeAll(files_);
    current_ = {"the stop list", stopListPath(parameters_)};
    const StopList list = loadStopList(files_, current_.path);
    searchTexts_ = searchTextsFor(list, options_);
    summary_.lastScreened = list.lastScreened;
    summary_.newHighWater = list.newHighWater;
    lastScreened_ = options_.allMessages ? kNoHighWater : list.lastScreened;
    current_ = {"the message index", parameters_.indexPath};
  }

  // Handles record n as the walk does; false when the walk ends at it.
  bool visit(std::int64_t n, const StopMatcher& matcher,
             const std::function<void(const WouldHold&)>& onHold) {
    current_ = {"the message index", parameters_.indexPath};
    const IndexRecord record = readWalkRecord(files_, parameters_.indexPath, n);
    const RecordVerdict verdict = classifyRecord(record, lastScreened_, parameters_.sysopCall);
    if (!reachesHighWaterStep(verdict)) return true;
    if (!firstSeen_) {
      summary_.newHighWater = static_cast<float>(record.number);
      firstSeen_ = true;
    }
    if (verdict == RecordVerdict::endOfWalk) return false;
    if (verdict == RecordVerdict::screen && inRange(record, options_))
      screen(n, record, matcher, onHold);
    return true;
  }

  void screen(std::int64_t n, const IndexRecord& record, const StopMatcher& matcher,
              const std::function<void(const WouldHold&)>& onHold) {
    current_ = {"the message body",
                bodyFilePath(parameters_.messageDirectory, record.numberDigits)};
    const MessageScreening screening =
        screenMessage(files_, parameters_.messageDirectory, record, matcher, bodyBuffer_);
    if (!screening.bodyLoaded) return;
    ++summary_.screened;
    if (!screening.finding) return;
    ++summary_.held;
    const Finding& finding = *screening.finding;
    onHold(WouldHold{n, record, finding});
  }

  FileTable& files_;
  const CheckOptions& options_;
  CheckedFile& current_;
  HostParameters parameters_;
  std::vector<std::string> searchTexts_;
  float lastScreened_ = 0;
  bool firstSeen_ = false;
  BodyBuffer bodyBuffer_;
  CheckSummary summary_;
};

// Runs the check on a read-only view of the file system; prints as it goes.
int checkOnReadOnlyFiles(const CheckOptions& options, CheckPlatform platform) {
  ReadOnlyFileSystem readOnly(platform.fileSystem);
  FileTable files(readOnly, platform.drives);
  CheckedFile current;
  try {
    const CheckSummary summary = checkHost(files, options, current, [&](const WouldHold& m) {
      platform.out << checkLine(m.record, m.finding) << '\n';
    });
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

std::string CheckedFile::describe() const {
  return std::string(role) + (path.empty() ? " (no name given)" : " " + path);
}

CheckSummary checkHost(FileTable& files, const CheckOptions& options, CheckedFile& current,
                       const std::function<void(const WouldHold&)>& onHold) {
  return HostCheck(files, options, current).run(onHold);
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
