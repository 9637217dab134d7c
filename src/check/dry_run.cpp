#include "check/dry_run.hpp"

#include <algorithm>
#include <exception>
#include <ostream>
#include <vector>

#include "base/failure.hpp"
#include "base/message_number.hpp"
#include "check/json_lines.hpp"
#include "check/read_only_file_system.hpp"
#include "config/configuration.hpp"
#include "config/stop_list.hpp"
#include "msgbase/message_body.hpp"
#include "platform/file_message.hpp"
#include "screening/screening_pass.hpp"
#include "screening/stop_matcher.hpp"
#include "screening/walk.hpp"

namespace jarvok {

namespace {

constexpr int kExitRan = 0;
constexpr int kExitWarned = 1;  // a warning, also a file that could not be read
constexpr int kExitUsage = 2;

// Below every message number, so that the walk lets every number through.
constexpr float kNoHighWaterMark = -1;

// The stop list's screened entries, then the --string items.
std::vector<std::string> searchTextsFor(const StopList& list, const CheckOptions& options) {
  const std::size_t screened =
      std::min(list.searchTexts.size(), static_cast<std::size_t>(std::max(list.entryCount, 0)));
  std::vector<std::string> texts(list.searchTexts.begin(),
                                 list.searchTexts.begin() + static_cast<std::ptrdiff_t>(screened));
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
  HostCheck(FileTable& files, const CheckOptions& options, HostFacts& facts)
      : files_(files), options_(options), facts_(facts) {}

  CheckSummary run(const std::function<void(const WouldHold&)>& onHold,
                   const std::function<void(const IndexRecord&)>& onHeldNotReported) {
    facts_.configuration = loadConfiguration(files_);
    facts_.bodies.allMessages = options_.allMessages;
    const StopList& list = facts_.configuration.stopList;
    const HostParameters& parameters = facts_.configuration.parameters;
    const std::vector<std::string> searchTexts = searchTextsFor(list, options_);
    const StopMatcher matcher(searchTexts);
    summary_.highWaterMark = list.highWaterMark;
    WalkProgress progress;
    progress.highWaterMark = list.highWaterMark;
    const float walkMark = options_.allMessages ? kNoHighWaterMark : list.highWaterMark;
    walkNewMessages(files_, parameters, walkMark, progress, [&](const WalkMessage& message) {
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
    ++facts_.bodies.handedOver;
    const MessageScreening screening =
        screenMessage(files_, parameters.messageDirectory, record, matcher, bodyBuffer_);
    if (!screening.bodyLoaded) {
      if (!bodyExists()) facts_.bodies.noBody.push_back(record.numberDigits);
      return;
    }
    ++summary_.screened;
    if (!screening.finding) return;
    ++summary_.held;
    onHold(WouldHold{n, record, *screening.finding});
  }

  // Whether the body just passed over is there at all (and was passed over as empty or too long).
  bool bodyExists() {
    return platform::locateDosPath(files_.fileSystem(), files_.drives(), files_.fileInUse().path)
        .exists;
  }

  FileTable& files_;
  const CheckOptions& options_;
  HostFacts& facts_;
  BodyBuffer bodyBuffer_;
  CheckSummary summary_;
};

// Where the listing, the summary and the warnings go: as plain lines (warnings on the error
// stream), or all as JSON Lines on the output stream.
class CheckPrinter {
 public:
  CheckPrinter(CheckPlatform platform, bool json) : platform_(platform), json_(json) {}

  void hold(const WouldHold& m) {
    if (!json_) {
      platform_.out << holdLine(m.record, m.finding) << '\n';
      return;
    }
    JsonObject object;
    object.text("type", "hold")
        .number("number", std::int64_t{m.record.number})
        .text("from", m.record.fromCall)
        .text("to", m.record.toAddress)
        .number("entry", std::int64_t{m.finding.entry})
        .text("string", m.finding.searchText)
        .text("place", placeName(m.finding.place));
    if (m.finding.place == Place::text) {
      object.number("pos", std::int64_t{m.finding.textPosition});
    } else {
      object.null("pos");
    }
    platform_.out << object.text("title", m.record.title).line() << '\n';
  }

  void heldNotReported(const IndexRecord& record) {
    if (!json_) {
      platform_.out << heldNotReportedLine(record) << '\n';
      return;
    }
    platform_.out << JsonObject()
                         .text("type", "held-not-reported")
                         .number("number", std::int64_t{record.number})
                         .text("from", record.fromCall)
                         .text("to", record.toAddress)
                         .text("title", record.title)
                         .line()
                  << '\n';
  }

  void summary(const CheckSummary& s) {
    if (!json_) {
      platform_.out << checkSummaryLine(s) << '\n';
      return;
    }
    platform_.out << JsonObject()
                         .text("type", "summary")
                         .number("screened", std::int64_t{s.screened})
                         .number("held", std::int64_t{s.held})
                         .number("high_water", s.highWaterMark)
                         .number("new_high_water", s.newHighWaterMark)
                         .number("held_not_reported", std::int64_t{s.heldNotReported})
                         .line()
                  << '\n';
  }

  void warnings(const std::vector<HealthWarning>& list) {
    platform_.out << std::flush;
    for (const HealthWarning& w : list) {
      if (json_) {
        platform_.out << JsonObject()
                             .text("type", "warning")
                             .text("code", w.code)
                             .text("message", w.message)
                             .text("path", w.path)
                             .text("error", w.error)
                             .line()
                      << '\n';
      } else {
        platform_.err << "jarvok-check: " << (w.code == "cannot-read" ? "" : "warning: ")
                      << w.message << '\n';
      }
    }
    platform_.out << std::flush;
  }

 private:
  CheckPlatform platform_;
  bool json_;
};

// The health checks of the host's set-up around the listing: the parameter file's lines before
// it (so that a listing that fails for a cause found there is told with it), the rest after it.
class HealthRun {
 public:
  HealthRun(FileTable& files, const HealthContext& context, std::vector<HealthWarning>& warnings)
      : files_(files), context_(context), warnings_(warnings) {}

  void beforeListing() {
    checkParameterLines(files_, context_, warnings_);
    checkDirectoryValues(readHostParameters(files_), context_, warnings_);
  }

  void afterListing(const HostFacts& facts) {
    const Configuration& configuration = facts.configuration;
    checkStopList(configuration.stopList, stopListPath(configuration.parameters), context_,
                  warnings_);
    checkIndex(files_, configuration.parameters, configuration.stopList.highWaterMark, context_,
               warnings_);
    checkBodies(facts.bodies, configuration.parameters, context_, warnings_);
  }

 private:
  FileTable& files_;
  const HealthContext& context_;
  std::vector<HealthWarning>& warnings_;
};

// Runs the check on a read-only view of the file system; prints as it goes.
int checkOnReadOnlyFiles(const CheckOptions& options, CheckPlatform platform) {
  ReadOnlyFileSystem readOnly(platform.fileSystem);
  FileTable files(readOnly, platform.drives);
  const HealthContext context{readOnly, platform.drives, platform::currentDirectory()};
  std::vector<HealthWarning> warnings;
  HealthRun health(files, context, warnings);
  CheckPrinter printer(platform, options.json);
  checkRootRun(platform::currentFolderStatus(), platform.runUser, context, warnings);
  try {
    health.beforeListing();
    HostFacts facts;
    const CheckSummary summary = checkHost(
        files, options, [&](const WouldHold& m) { printer.hold(m); },
        [&](const IndexRecord& record) { printer.heldNotReported(record); }, &facts);
    printer.summary(summary);
    health.afterListing(facts);
  } catch (const Failure& failure) {
    warnings.push_back(cannotRead(files.fileInUse(), failure, context));
    if (readOnly.refusedCalls() > 0) warnings.back().message += "; a write was refused";
  } catch (const std::exception& error) {
    warnings.push_back({"internal-fault", error.what(), {}, {}});
  }
  printer.warnings(warnings);
  return warnings.empty() ? kExitRan : kExitWarned;
}

}  // namespace

CheckSummary checkHost(FileTable& files, const CheckOptions& options,
                       const std::function<void(const WouldHold&)>& onHold,
                       const std::function<void(const IndexRecord&)>& onHeldNotReported,
                       HostFacts* facts) {
  HostFacts ignored;
  return HostCheck(files, options, facts != nullptr ? *facts : ignored)
      .run(onHold, onHeldNotReported);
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
