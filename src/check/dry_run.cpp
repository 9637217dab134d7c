/*
 * Carries out the checker's command: it answers help, version and usage errors at once, and
 * otherwise enters the host's directory and goes through its messages behind a read-only file
 * system. One walk serves three ends: callbacks print each hold as it is found, counters build the
 * summary, and HostFacts gathers what the later health checks need. Warnings collect in one list
 * from start to end and are printed last. That list alone decides between exit status 0 and 1 once
 * checking has begun.
 */
#include "check/dry_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <ostream>
#include <vector>

#include "base/failure.hpp"
#include "base/message_number.hpp"
#include "check/explain.hpp"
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

// Both ends belong to the range, and an end that was not given sets no limit.
bool inRange(const IndexRecord& record, const CheckOptions& options) {
  if (options.fromNumber && record.number < *options.fromNumber) return false;
  if (options.toNumber && record.number > *options.toNumber) return false;
  return true;
}

// One pass over the host's messages. It keeps references to the options and the facts, so both
// must outlive it, and its counters start at zero once, so one object serves one run.
class HostCheck {
 public:
  HostCheck(FileTable& files, const CheckOptions& options, HostFacts& facts)
      : files_(files), options_(options), facts_(facts) {}

  CheckSummary run(const std::function<void(const WouldHold&)>& onHold,
                   const std::function<void(const IndexRecord&)>& onHeldNotReported) {
    // Stored in the facts before use: list and parameters below refer into this copy, which must
    // stay unchanged while the walk runs.
    facts_.configuration = loadConfiguration(files_);
    facts_.bodies.allMessages = options_.allMessages;
    const StopList& list = facts_.configuration.stopList;
    const HostParameters& parameters = facts_.configuration.parameters;
    facts_.entryTexts = entryTextsFor(list, options_.extraItems);
    const std::vector<std::string>& searchTexts = facts_.entryTexts.searched;
    // The matcher and the scanner are built from the same texts in the same order, so the entry
    // number of a finding and the numbers in matched_ mean the same entries to the census.
    const StopMatcher matcher(searchTexts);
    EntryScanner scanner(searchTexts);
    // The second figure is the number of entries from the stop list itself: 12 texts searched with
    // 2 from --string leave 10.
    facts_.census =
        EntryCensus(searchTexts.size(), searchTexts.size() - options_.extraItems.size());
    summary_.highWaterMark = list.highWaterMark;
    WalkProgress progress;
    // Starts from the stored mark even when --all lets the walk begin at -1, so the new mark in
    // the summary does not start out from -1.
    progress.highWaterMark = list.highWaterMark;
    const float walkMark = options_.allMessages ? kNoHighWaterMark : list.highWaterMark;
    walkNewMessages(files_, parameters, walkMark, progress, [&](const WalkMessage& message) {
      // A message outside --from and --to is dropped before any counter or fact is touched.
      if (!inRange(message.record, options_)) return;
      // Such a message is told and counted by itself and not screened again, so it adds neither to
      // screened nor to held.
      if (message.heldNotReported) {
        // With --all the walk goes past the mark, where holds were reported.
        if (!isNewerThanMark(message.record.number, list.highWaterMark)) return;
        ++summary_.heldNotReported;
        // This callback may be empty, while onHold is called without a test and must have a
        // target.
        if (onHeldNotReported) onHeldNotReported(message.record);
        return;
      }
      screen(parameters, message.recordNumber, message.record, matcher, scanner, onHold);
    });
    // Read only after the walk, which moves the mark in progress as it goes.
    summary_.newHighWaterMark = progress.highWaterMark;
    return summary_;
  }

 private:
  void screen(const HostParameters& parameters, std::int64_t n, const IndexRecord& record,
              const StopMatcher& matcher, EntryScanner& scanner,
              const std::function<void(const WouldHold&)>& onHold) {
    // Counted before the body is loaded, so handedOver also includes the messages whose body could
    // not be used; screened counts only those whose body was loaded.
    ++facts_.bodies.handedOver;
    const MessageScreening screening =
        screenMessage(files_, parameters.messageDirectory, record, matcher, bodyBuffer_);
    if (!screening.bodyLoaded) {
      // Must come straight after screenMessage: bodyExists asks for the file in use, and opening
      // another file in between would make it look at the wrong path.
      if (!bodyExists()) facts_.bodies.addNoBody(record.numberDigits);
      return;
    }
    ++summary_.screened;
    scanner.scan(record.toAddress, record.title, screening.text, matched_);
    // Runs for messages without a hit too, where 0 stands for no holding entry. An entry can match
    // a message that another entry holds, which is why the matches and the holder are passed
    // separately.
    facts_.census.add(matched_, screening.finding ? screening.finding->entry : 0, record.number);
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
  std::vector<std::uint32_t> matched_;  // the entries the message being screened matches
  CheckSummary summary_;
};

// Where the listing, the summary and the warnings go: as plain lines (warnings on the error
// stream), or all as JSON Lines on the output stream.
class CheckPrinter {
 public:
  CheckPrinter(CheckPlatform platform, const CheckOptions& options)
      : platform_(platform), json_(options.json), entries_(options.entries) {}

  void hold(const WouldHold& m) {
    // With --entries the table takes the place of the listing, so single holds are not printed,
    // though they still count in the summary.
    if (entries_) return;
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
    // A position exists only for a hit in the message text. For other places the key is written as
    // null, so that every hold object has the same keys.
    if (m.finding.place == Place::text) {
      object.number("pos", std::int64_t{m.finding.textPosition});
    } else {
      object.null("pos");
    }
    platform_.out << object.text("title", m.record.title).line() << '\n';
  }

  void heldNotReported(const IndexRecord& record) {
    if (entries_) return;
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

  // The entry statistics, when asked for.
  void entries(const HostFacts& facts) {
    if (!entries_) return;
    // Whether the output is a terminal matters only to the table; the JSON lines are the same
    // either way.
    const auto lines =
        json_ ? entryJsonLines(facts.census, facts.entryTexts)
              : entryTableLines(facts.census, facts.entryTexts, platform_.outIsTerminal);
    for (const std::string& line : lines) platform_.out << line << '\n';
  }

  // Printed in every mode of the listing, with --entries as well.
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
    // The listing must be out before the first warning, as the two streams are buffered apart and
    // would otherwise mix on a terminal.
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
        // A file that could not be read is an error, so its message goes without the word
        // "warning".
        platform_.err << "jarvok-check: " << (w.code == "cannot-read" ? "" : "warning: ")
                      << w.message << '\n';
      }
    }
    platform_.out << std::flush;
  }

 private:
  CheckPlatform platform_;
  bool json_;
  bool entries_;
};

// The health checks of the host's set-up around the listing: the parameter file's lines before
// it (so that a listing that fails for a cause found there is told with it), the rest after it.
class HealthRun {
 public:
  // All checks add to the caller's list, so the order of the calls is the order in which the
  // warnings appear.
  HealthRun(FileTable& files, const HealthContext& context, const CheckOptions& options,
            std::vector<HealthWarning>& warnings)
      : files_(files), context_(context), options_(options), warnings_(warnings) {}

  // Adds its warnings before the configuration is loaded, so they are still in the list if that
  // loading fails.
  void beforeListing() {
    checkParameterLines(files_, context_, warnings_);
    checkDirectoryValues(readHostParameters(files_), context_, warnings_);
  }

  // The checks that need no listing, after an explanation.
  void afterExplaining(const Configuration& configuration) {
    checkStopList(configuration.stopList, stopListPath(configuration.parameters), context_,
                  warnings_);
    checkEntryTexts(configuration.stopList, warnings_);
    checkIndex(files_, configuration.parameters, configuration.stopList.highWaterMark, context_,
               warnings_);
  }

  // Does what afterExplaining does and adds the checks of the census and the bodies, which need
  // the facts of a whole walk.
  void afterListing(const HostFacts& facts) {
    const Configuration& configuration = facts.configuration;
    checkStopList(configuration.stopList, stopListPath(configuration.parameters), context_,
                  warnings_);
    checkEntryTexts(configuration.stopList, warnings_);
    checkEntryCensus(facts.census, configuration.stopList, options_.maxSharePercent, warnings_);
    checkIndex(files_, configuration.parameters, configuration.stopList.highWaterMark, context_,
               warnings_);
    checkBodies(facts.bodies, configuration.parameters, context_, warnings_);
  }

 private:
  FileTable& files_;
  const HealthContext& context_;
  const CheckOptions& options_;
  std::vector<HealthWarning>& warnings_;
};

// Runs the check on a read-only view of the file system; prints as it goes.
int checkOnReadOnlyFiles(const CheckOptions& options, CheckPlatform platform) {
  // Declared first because the file table and the context refer to it, and so it is destroyed
  // after them.
  ReadOnlyFileSystem readOnly(platform.fileSystem);
  FileTable files(readOnly, platform.drives);
  // The current directory is taken here, after runCheckCommand has entered the one given by --dir.
  const HealthContext context{readOnly, platform.drives, platform::currentDirectory()};
  std::vector<HealthWarning> warnings;
  HealthRun health(files, context, options, warnings);
  CheckPrinter printer(platform, options);
  checkRootRun(platform::currentFolderStatus(), platform.runUser, context, warnings);
  try {
    health.beforeListing();
    // Explaining replaces the listing: this branch prints no holds, entries or summary, and
    // returns with its own warnings.
    if (options.explainNumber) {
      const Configuration configuration = loadConfiguration(files);
      const Explanation explanation = explainMessage(
          files, configuration, entryTextsFor(configuration.stopList, options.extraItems),
          *options.explainNumber, options.json);
      for (const std::string& line : explanation.lines) platform.out << line << '\n';
      health.afterExplaining(configuration);
      // A number that is not in the index is a warning and not a usage error, so the exit status
      // is 1 and the health checks have still run.
      if (!explanation.found) {
        warnings.push_back({"message-not-found",
                            "there is no message " + std::to_string(*options.explainNumber) +
                                " in the index; fix: give the number of a message the index "
                                "holds",
                            {},
                            {}});
      }
      printer.warnings(warnings);
      return warnings.empty() ? kExitRan : kExitWarned;
    }
    HostFacts facts;
    // Holds are printed during the walk, so a failure halfway leaves the lines already printed
    // standing, followed by the warnings but no summary.
    const CheckSummary summary = checkHost(
        files, options, [&](const WouldHold& m) { printer.hold(m); },
        [&](const IndexRecord& record) { printer.heldNotReported(record); }, &facts);
    printer.entries(facts);
    printer.summary(summary);
    health.afterListing(facts);
  } catch (const Failure& failure) {
    // The warnings found earlier stay in the list and are printed before this one. The file in use
    // at the time of the failure is the one it names.
    warnings.push_back(cannotRead(files.fileInUse(), failure, context));
    // Adds to the entry pushed on the line above, so the two must stay together.
    if (readOnly.refusedCalls() > 0) warnings.back().message += "; a write was refused";
  } catch (const std::exception& error) {
    // Any other standard exception also ends as a warning, so the printing below still takes place
    // and the status is 1.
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
  // Takes the facts when the caller passes no place for them. It must be a named object, as
  // HostCheck keeps a reference to it throughout the run.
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
  // Changes the directory of the whole process and so has to come before any file of the host is
  // looked up. A failure here returns at once, without a listing or health checks.
  if (command.options.directory && ::chdir(command.options.directory->c_str()) != 0) {
    // Read directly after the failed call, before the output below could change errno.
    const std::string error = platform::systemErrorText(errno);
    platform.err << "jarvok-check: cannot enter the host's directory "
                 << escapedText(*command.options.directory) << ": " << error
                 << "; fix: give the folder that holds PARMS.KV\n";
    return kExitWarned;
  }
  return checkOnReadOnlyFiles(command.options, platform);
}

}  // namespace jarvok
