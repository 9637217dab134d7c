#include "run/run_driver.hpp"

#include <array>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "config/configuration.hpp"
#include "config/stop_list.hpp"
#include "platform/file_message.hpp"
#include "run/run_log.hpp"
#include "runtime/file_table.hpp"
#include "screening/report.hpp"
#include "screening/screening_pass.hpp"

namespace jarvok {

namespace {

using platform::kStatusRow;
constexpr auto kLineLength = static_cast<std::size_t>(platform::kScreenColumns);

// A failure raised while a failure handling ran: the run ends with exit status 255.
struct HandlingFailed {
  int handled;  // the failure that was being handled
  int raised;   // the failure raised meanwhile
};

// Runs `step`; gives the failure it raised, or nothing when it raised none.
template <typename Step>
std::optional<Failure> attempt(Step&& step) {
  try {
    step();
    return std::nullopt;
  } catch (const Failure& raised) {
    return raised;
  } catch (const std::bad_alloc&) {
    return Failure(failure::kOutOfMemory);
  }
}

// Runs the handling of failure `number`; a failure inside it becomes HandlingFailed.
template <typename Handling>
void handle(int number, Handling&& handling) {
  if (const auto raised = attempt(handling)) throw HandlingFailed{number, raised->number()};
}

// Runs `step` and ignores whatever it throws: for the last steps of a run that is stopping.
template <typename Step>
bool bestEffort(Step&& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    return false;
  }
}

class DiscardStream final : public platform::Stream {
 public:
  void write(std::string_view) override {}
};

class Run {
 public:
  Run(Platform platform, platform::Stream& diagnostics)
      : context_(platform), diagnostics_(diagnostics) {}

  // The run as far as it ends normally or through one of the two failure handlings; raises
  // HandlingFailed when a handling fails.
  int execute() {
    writeLog(platform::LogPriority::info, [this] {
      context_.folder = platform::currentDirectory();
      const platform::RunUser* user = context_.platform.user;
      return startLogLine(context_.folder, user != nullptr ? user->name : std::string());
    });
    if (const auto failed = attempt([this] {
          showStartLine();
          configure();
        })) {
      logFailure(*failed, RunPhase::configuration);
      handle(failed->number(), [this] { endAfterConfigurationFailure(); });
      logEnd();
      return exitStatus();
    }
    context_.configured = true;
    if (const auto failed = attempt([this] { screen(); })) {
      logFailure(*failed, RunPhase::screening);
      handle(failed->number(), [this, &failed] { reportScreeningFailure(failed->number()); });
      // The pass did not reach the older new messages: the next run screens them.
      context_.highWaterMarkToStore = context_.configuration.stopList.highWaterMark;
    }
    logScreenedLess();
    finish();
    context_.lock.release();
    logEnd();
    return exitStatus();
  }

  // Ends a run that cannot go on: `line` on a line of its own on the console, or on
  // `diagnostics` when the console fails; files closed and the cursor restored as far as still
  // possible.
  void stop(const std::string& line, std::string_view logLine,
            platform::Stream& diagnostics) noexcept {
    writeLog(platform::LogPriority::error, [logLine] { return std::string(logLine); });
    Console& console = context_.platform.console;
    const bool shown = bestEffort([&] {
      console.freshLine();
      console.writeItem(line);
      console.lineEnd();
    });
    bestEffort([this] { closeAll(context_.files); });
    bestEffort([this] { restoreCursor(); });
    if (!shown) bestEffort([&] { diagnostics.write(line + "\n"); });
  }

 private:
  Console& console() { return context_.platform.console; }

  // Writes the line `compose` gives to the system log. The log never fails the run: a line that
  // cannot even be made (out of memory) is left out.
  template <typename Compose>
  void writeLog(platform::LogPriority priority, Compose&& compose) noexcept {
    try {
      context_.platform.log.write(priority, compose());
    } catch (...) {
      // The run goes on without this line.
    }
  }

  int exitStatus() const { return context_.failed ? context_.platform.failureStatus : 0; }

  // The failure with the file the run was on, by its path on this system.
  void logFailure(const Failure& failed, RunPhase phase) noexcept {
    context_.failed = true;
    writeLog(failurePriority(phase), [&] {
      const FileInUse file = context_.files.fileInUse();
      LoggedFailure logged{failed.number(), phase, file.role, file.path, {}, failed.systemError()};
      if (!file.path.empty()) {
        logged.path = platform::shownHostPath(context_.platform.fileSystem,
                                              context_.platform.drives, file.path, context_.folder);
      }
      return failureLogLine(logged);
    });
  }

  void logHold(const IndexRecord& record, const Finding& finding) noexcept {
    ++context_.holdsLogged;
    // One line a hold: not made at all for a log that takes no more lines.
    if (!context_.platform.log.takesLines()) return;
    writeLog(platform::LogPriority::info, [&] { return holdLogLine(record, finding); });
  }

  // The pass screened less than the sysop meant: new messages without a body file, or a mark
  // above the newest message. Told in the log only; the console's bytes are the host's.
  void logScreenedLess() noexcept {
    const ScreeningResult& pass = context_.screening;
    if (pass.missingBodies > 0) {
      writeLog(platform::LogPriority::warning, [&] {
        // The path as written: a lookup would list the message folder once more.
        const std::string& dosPath = pass.firstMissingPath;
        std::string path = platform::exactHostPath(context_.platform.drives, dosPath);
        if (!path.starts_with('/')) path = context_.folder + "/" + path;
        return missingBodiesLogLine({pass.missingBodies, pass.firstMissingNumbers,
                                     context_.configuration.parameters.messageDirectory, dosPath,
                                     std::move(path)});
      });
    }
    if (pass.markAboveNewest) {
      writeLog(platform::LogPriority::warning, [&] {
        return markAboveNewestLogLine(context_.configuration.stopList.highWaterMark,
                                      pass.highWaterMark);
      });
    }
  }

  void logEnd() noexcept {
    writeLog(platform::LogPriority::info, [this] {
      RunTally tally{context_.screening.screenedCount, context_.holdsLogged, {}, {}};
      if (context_.configured) {
        tally.highWaterMark = context_.configuration.stopList.highWaterMark;
        tally.newHighWaterMark = context_.highWaterMarkToStore;
      }
      return endLogLine(context_.folder, tally);
    });
  }

  // The start of a run: the host's cursor saved, then the start line on the status row.
  void showStartLine() {
    context_.savedRow = platform::kScreenRows;
    context_.savedColumn = 1;
    const auto at = console().readCursor();
    context_.savedRow = at.row == platform::kWindowRows ? platform::kScreenRows : at.row;
    context_.savedColumn = at.column;
    console().setCursor(kStatusRow, 1);
    console().writeItem(startLine());
  }

  // The shared configuration phase, with the lock of the stop list's folder taken before the
  // stop list is loaded (a second run of the same stop list waits for the first to end), then
  // the report started, or kept when the run before this one left it.
  void configure() {
    refuseUnlessUserMayRun();
    context_.configuration = loadConfiguration(context_.files, [this](const std::string& path) {
      context_.lock = lockStopListFolder(context_.files, path, context_.platform.lockWait);
    });
    context_.reportKept = startOrKeepReport(
        context_.files, context_.configuration.parameters.sysopCall, context_.lock.waited());
  }

  // A run that would act as root for the users who may write the folder opens nothing: the
  // parameter file is what it did not read. Why, and how to name the user, goes to the log and to
  // standard error; the console shows the configuration phase's usual lines.
  void refuseUnlessUserMayRun() {
    if (context_.platform.user == nullptr || context_.platform.user->refusal.empty()) return;
    const std::string& refusal = context_.platform.user->refusal;
    context_.files.namePath(kParameterFileRole, kParameterFileName);
    writeLog(platform::LogPriority::error,
             [&] { return refusedLogLine(context_.folder, refusal); });
    bestEffort([&] { diagnostics_.write("jarvok: " + refusal + "\n"); });
    raiseFailure(failure::kPathFileAccessError, EPERM);
  }

  void screen() {
    const Configuration& configuration = context_.configuration;
    const PassInput input{
        context_.files,
        configuration.parameters,
        configuration.stopList.searchTexts,
        configuration.stopList.highWaterMark,
        console(),
        context_.platform.clock,
        [this](const IndexRecord& record, const Finding& finding) { logHold(record, finding); }};
    runScreeningPass(input, context_.screening);
    context_.highWaterMarkToStore = context_.screening.highWaterMark;
  }

  void endAfterConfigurationFailure() {
    context_.platform.speaker.startTone(kToneHertz, kToneClockTicks);
    console().writeItem("SRV>:Couldn't find ");
    // The name may come from the host's files: control bytes are shown, never sent.
    console().writeItem(controlsEscaped(context_.files.fileInUse().path));
    console().lineEnd();
    console().writeItem("SRV>:Jarvok processing ended." + std::string(40, ' '));
    console().lineEnd();
    closeAll(context_.files);
    restoreCursor();
  }

  void reportScreeningFailure(int number) {
    closeAll(context_.files);
    console().bell();
    console().writeItem("Error #");
    console().writeItem(printedNumber(static_cast<float>(number)));
    console().writeItem("Msg.# ");
    console().writeItem(context_.screening.currentNumberDigits);
    console().writeItem(" Aborted ");
    console().lineEnd();
    console().lineEnd();
    context_.screening.heldCount = 0;
  }

  // The finish (files closed, stop list rewritten, empty report removed, end line, cursor back),
  // run once more from its start after a failure; in that second run a failing
  // step is handled and passed over.
  void finish() {
    using Step = void (Run::*)();
    static constexpr std::array<Step, 5> kSteps = {&Run::closeFiles, &Run::rewriteList,
                                                   &Run::dropReport, &Run::showEndLine,
                                                   &Run::restoreCursor};
    for (bool secondRun = false;; secondRun = true) {
      bool again = false;
      for (const Step step : kSteps) {
        const auto failed = attempt([this, step] { (this->*step)(); });
        if (!failed) continue;
        logFailure(*failed, RunPhase::finish);
        handle(failed->number(), [this, &failed] { reportScreeningFailure(failed->number()); });
        if (!secondRun) {
          again = true;
          break;
        }
      }
      if (!again) return;
    }
  }

  void closeFiles() { closeAll(context_.files); }
  void rewriteList() {
    const Configuration& configuration = context_.configuration;
    rewriteStopList(context_.files, stopListPath(configuration.parameters), configuration.stopList,
                    context_.highWaterMarkToStore);
  }
  void dropReport() {
    // A kept report holds the entries of the run before this one.
    const int entries = context_.screening.reportEntries + (context_.reportKept ? 1 : 0);
    dropEmptyReport(context_.files, entries);
  }
  void showEndLine() {
    // The console's failures concern no file.
    context_.files.forgetFileInUse();
    const LocalTime now = context_.platform.clock.now();
    console().setCursor(kStatusRow, 1);
    console().writeItem(endLine(now, context_.screening.heldCount));
  }
  void restoreCursor() {
    console().setCursor(context_.savedRow, context_.savedColumn);
    console().finish();
  }

  RunContext context_;
  platform::Stream& diagnostics_;
};

std::string stopLine(const HandlingFailed& failed) {
  return "SRV>:Jarvok stopped: Error #" + printedNumber(static_cast<float>(failed.raised)) +
         "while handling Error #" + printedNumber(static_cast<float>(failed.handled));
}

}  // namespace

int failureExitStatus(const char* value) {
  constexpr int kHighest = kExitAborted - 1;
  if (value == nullptr || *value == '\0') return 0;
  int status = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    status = status * 10 + (*c - '0');
    if (status > kHighest) return 0;
  }
  return status;
}

std::string startLine() {
  std::string line = "SRV>:Jarvok ";
  line.append(kVersionText);
  line.append(" processing ");
  line.append(" started");
  line.append(kAuthorshipNotice);
  line.append(10, ' ');
  return line.substr(0, kLineLength);
}

std::string endLine(const LocalTime& now, float heldCount) {
  std::string line = "SRV>:Jarvok ran at (";
  line.append(timeText(now));
  line.append(") ");
  line.append(numberText(heldCount));
  line.append(" Files processed ");
  line.append(30, ' ');
  return line.substr(0, kLineLength);
}

int runJarvok(Platform platform, platform::Stream& diagnostics) {
  Run run(platform, diagnostics);
  int status = kExitAborted;
  try {
    status = run.execute();
  } catch (const HandlingFailed& failed) {
    run.stop(stopLine(failed), stopLogLine(failed.raised, failed.handled), diagnostics);
  } catch (...) {
    run.stop("SRV>:Jarvok stopped: internal fault", kInternalFaultLogLine, diagnostics);
  }
  platform.speaker.silence();
  return status;
}

int runJarvok(Platform platform) {
  DiscardStream discard;
  return runJarvok(platform, discard);
}

}  // namespace jarvok
