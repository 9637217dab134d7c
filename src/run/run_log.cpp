/*
 * Turns the events of a run into strings for the log, each opening with a word or two that tell
 * the event, mostly followed by name=value fields. The functions share no state and write nothing
 * themselves: the caller passes in the facts and gets the text back. Folders, paths and reasons go
 * through quotedText, while counts and marks stand bare.
 */
#include "run/run_log.hpp"

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/version.hpp"
#include "platform/file_message.hpp"
#include "screening/hold_line.hpp"

namespace jarvok {

namespace {

std::string_view phaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::configuration:
      return "configuration";
    case RunPhase::screening:
      return "screening";
    case RunPhase::finish:
      return "finish";
  }
  // Reached only by a value outside the cases above. With no default label, compilers can warn
  // when a new phase lacks a case.
  return "finish";
}

// An absent mark prints as "-", so it can't be mistaken for a mark of zero.
std::string markText(const std::optional<float>& mark) {
  return mark ? trimLeading(numberText(*mark)) : "-";
}

// The drive letter a DOS path begins with, or 0.
char driveLetterOf(std::string_view dosPath) {
  // The size test must come first, as it keeps dosPath[1] in range. "c:\mail" yields 'C';
  // "\\host\mail" and "1:\mail" yield 0.
  if (dosPath.size() < 2 || dosPath[1] != ':') return 0;
  const char letter = dosPath[0];
  if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// The system's text for the error, else the failure's own description.
std::string errorText(const LoggedFailure& failure) {
  // A system error wins over the drive text, even for kDeviceUnavailable; 0 means none was
  // recorded.
  if (failure.systemError != 0) return platform::systemErrorText(failure.systemError);
  if (const char letter = driveLetterOf(failure.dosPath);
      failure.number == failure::kDeviceUnavailable && letter != 0) {
    // The std::string makes + join text; a bare literal plus a char would be pointer arithmetic.
    return std::string("drive ") + letter + ": not mapped";
  }
  return std::string(failureKind(failure.number).description);
}

}  // namespace

std::string startLogLine(std::string_view folder, std::string_view user) {
  return "start folder=" + quotedText(folder) + " version=" + std::string(kVersionText) +
         " user=" + quotedText(user);
}

std::string refusedLogLine(std::string_view folder, std::string_view why) {
  return "refused folder=" + quotedText(folder) + " reason=" + quotedText(why);
}

std::string holdLogLine(const IndexRecord& record, const Finding& finding) {
  std::string line = holdLine(record, finding);
  line.insert(0, "held ");
  return line;
}

std::string failureLogLine(const LoggedFailure& failure) {
  return "failure " + std::to_string(failure.number) +
         " PHASE=" + std::string(phaseName(failure.phase)) +
         " KIND=" + quotedText(failureKind(failure.number).name) +
         " ROLE=" + quotedText(failure.role) + " DOS=" + quotedText(failure.dosPath) +
         " PATH=" + quotedText(failure.path) + " ERROR=" + quotedText(errorText(failure));
}

std::string missingBodiesLogLine(const MissingBodies& missing) {
  std::string numbers;
  for (const std::string& number : missing.firstNumbers) {
    // The space goes only between numbers, so "12" and "15" give "12 15".
    if (!numbers.empty()) numbers += ' ';
    numbers += number;
  }
  return "missing-bodies count=" + std::to_string(missing.count) + " first=" + quotedText(numbers) +
         " MSG_DIR=" + quotedText(missing.messageDirectory) +
         " DOS=" + quotedText(missing.firstDosPath) + " PATH=" + quotedText(missing.firstPath);
}

std::string markAboveNewestLogLine(float highWaterMark, float newest) {
  // Plain floats convert to filled optionals, so neither field can show "-".
  return "mark-above-newest high-water=" + markText(highWaterMark) + " newest=" + markText(newest);
}

platform::LogPriority failurePriority(RunPhase phase) {
  return phase == RunPhase::screening ? platform::LogPriority::warning
                                      : platform::LogPriority::error;
}

std::string endLogLine(std::string_view folder, const RunTally& tally) {
  return "end folder=" + quotedText(folder) + " screened=" + std::to_string(tally.screened) +
         " held=" + std::to_string(tally.held) + " high-water=" + markText(tally.highWaterMark) +
         " new-high-water=" + markText(tally.newHighWaterMark);
}

// Both arguments are int, so swapping them still compiles: (71, 53) reads "stopped failure 71
// while handling failure 53".
std::string stopLogLine(int raised, int handled) {
  return "stopped failure " + std::to_string(raised) + " while handling failure " +
         std::to_string(handled);
}

}  // namespace jarvok
