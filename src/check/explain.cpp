// Why a message is held or passed over.
#include "check/explain.hpp"

#include <optional>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "check/health_check.hpp"
#include "check/json_lines.hpp"
#include "msgbase/index_layout.hpp"
#include "msgbase/index_record.hpp"
#include "msgbase/message_body.hpp"
#include "platform/dos_path.hpp"
#include "screening/hold_line.hpp"
#include "screening/report.hpp"
#include "screening/stop_matcher.hpp"
#include "screening/walk.hpp"

namespace jarvok {

namespace {

// A position in the index together with the record read there. The position is separate from the
// message number, which is in the record itself.
struct FoundRecord {
  std::int64_t recordNumber = 0;
  IndexRecord record;
};

// The newest record numbered `number`, as the walk meets records.
std::optional<FoundRecord> findRecord(FileTable& files, const std::string& indexPath, int number) {
  // Looked up beside the file table: a failure of the lookup names the index.
  files.namePath(kIndexRole, indexPath);
  // A missing index gives the same empty result as an unknown number, and returns before noteIndex
  // and the record reads need the file.
  if (!platform::locateDosPath(files.fileSystem(), files.drives(), indexPath).exists) {
    return std::nullopt;
  }
  const NotedIndex noted = noteIndex(files, indexPath);
  const WalkRange range = walkRecordNumbers(noted);
  IndexRecord record;
  // Goes down from the highest record number and stops at the first hit, so of several records
  // with the same number the newest wins. An empty range skips the loop and finds nothing.
  for (std::int64_t n = range.first; n >= range.last; --n) {
    decodeIndexRecord(readNotedIndexRecord(files, indexPath, noted, n), record);
    if (record.number == number) return FoundRecord{n, record};
  }
  return std::nullopt;
}

// What the walk's tests do with the record, in words; empty when it is screened.
std::string passedOverBy(RecordVerdict verdict, const IndexRecord& record, float mark,
                         std::string_view sysop) {
  // The last two cases return an empty text, which verdict() reads as "a run screens it". A new
  // verdict that passes a message over needs its own sentence here, or it would be reported as
  // screened.
  switch (verdict) {
    case RecordVerdict::passOverStatus:
      return "its status " + std::to_string(record.status) + " is above 33";
    case RecordVerdict::endOfWalk:
      return "it is not newer than the high-water mark " + trimLeading(numberText(mark)) +
             ", so the walk ends before it (it was screened by an earlier run)";
    case RecordVerdict::passOverSysop:
      return "it is from the sysop " + quotedText(sysop);
    case RecordVerdict::passOverHeld:
      return "it is held already (its status " + std::to_string(record.status) + " is odd)";
    case RecordVerdict::reportAgain:
    case RecordVerdict::screen:
      break;
  }
  return {};
}

// The body as a run loads it: the text searched, or why there is none.
struct LoadedBody {
  // No value means the body is not searched, which is different from a text in which nothing
  // matches.
  std::optional<std::string_view> text;
  std::string said;
};

LoadedBody loadBody(FileTable& files, const std::string& directory, const IndexRecord& record,
                    BodyBuffer& buffer) {
  const std::string path = bodyFilePath(directory, record.numberDigits);
  files.namePath(kBodyRole, path);
  const auto located = platform::locateDosPath(files.fileSystem(), files.drives(), path);
  const std::string name = "body " + printablePath(path);
  // A missing file is answered before the load, so it gets its own sentence and is not mistaken
  // for a body of an unsuitable size.
  if (!located.exists) return {std::nullopt, name + ": no such file: not screened (no body)"};
  LoadedBody body{loadMessageBody(files, directory, record.numberDigits, buffer), {}};
  // The size comes from the lookup, so it can be named even when the load gives no text.
  const auto size = static_cast<long long>(located.status.st_size);
  if (body.text) {
    body.said = name + ": " + std::to_string(size) + " bytes, searched";
  } else {
    body.said = name + ": " + std::to_string(size) + " bytes, not screened (body size: 1 to " +
                std::to_string(kMaxBodyLength) + " bytes are screened)";
  }
  return body;
}

// Every place `searchText` occurs, each as the report's place line names it.
std::vector<Finding> placesOf(std::string_view searchText, int entry, const IndexRecord& record,
                              std::string_view text) {
  std::vector<Finding> places;
  // An empty string is found at offset 0 of any text, so without this test an empty entry would be
  // listed for all three places.
  if (searchText.empty()) return places;
  // Both sides are put in upper case, so "viagra" in a message meets the entry "VIAGRA".
  const std::string wanted = upperCase(searchText);
  if (upperCase(record.toAddress).find(wanted) != std::string::npos) {
    places.push_back({Place::toAddress, entry, 0, searchText});
  }
  if (upperCase(record.title).find(wanted) != std::string::npos) {
    places.push_back({Place::subject, entry, 0, searchText});
  }
  // The offset counts from 0 and the reported letter from 1: a hit at offset 56 is letter 57.
  // Further hits in the same text are not listed, so an entry yields at most three findings.
  if (const auto at = upperCase(text).find(wanted); at != std::string::npos) {
    places.push_back({Place::text, entry, static_cast<int>(at) + 1, searchText});
  }
  return places;
}

// The place as the report names it: the last line of the report entry a hold would write
// (without the empty line that follows a hit in the text), its bytes made printable.
std::string placeLine(const Finding& f, const IndexRecord& record) {
  // An empty time is enough to build the report entry here, since just its last line that is not
  // empty is used.
  const std::vector<std::string> lines = reportEntryLines(f, record, LocalTime{});
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!line->empty()) return printablePath(*line);
  }
  return {};
}

// Collects the explanation line by line, as plain text or as JSON objects. record() must come
// before match() and decision(), which use the record it notes, and verdict() before decision(),
// which needs to know whether the message is already held. notFound() stands alone, and take()
// comes last because it moves the lines out.
class Explainer {
 public:
  Explainer(const Configuration& configuration, bool json)
      : configuration_(configuration), json_(json) {}

  void record(const FoundRecord& found) {
    // Keeps a pointer, not a copy, so the found record must outlive the later calls.
    // explainMessage holds it until it returns.
    record_ = &found.record;
    const IndexRecord& r = found.record;
    if (json_) {
      say(JsonObject()
              .text("type", "explain")
              .number("number", std::int64_t{r.number})
              .number("record", found.recordNumber)
              .text("from", r.fromCall)
              .text("to", r.toAddress)
              .number("status", std::int64_t{r.status})
              .text("title", r.title)
              .line());
      return;
    }
    say("message " + r.numberDigits + " (record " + std::to_string(found.recordNumber) +
        ") FROM=" + quotedText(r.fromCall) + " TO=" + quotedText(r.toAddress) +
        " STATUS=" + std::to_string(r.status) + " TITLE=" + quotedText(r.title));
  }

  // The walk's verdict; gives whether a run would screen the message.
  bool verdict(const IndexRecord& r) {
    const float mark = configuration_.stopList.highWaterMark;
    // Uses the walk's classification instead of repeating its tests, so the sentence follows from
    // the same verdict.
    const RecordVerdict verdict = classifyRecord(r, mark, configuration_.parameters.sysopCall);
    const std::string why = passedOverBy(verdict, r, mark, configuration_.parameters.sysopCall);
    std::string said = why.empty() ? "a run screens it" : "a run passes it over: " + why;
    if (verdict == RecordVerdict::reportAgain) {
      said =
          "a run screens it again: it was held by a run that did not finish (status odd, hold "
          "marker set), and a run reports it again when it still matches";
    }
    // A message Jarvok held is passed over by a later run; say so whichever test comes first.
    heldByJarvok_ = r.status % 2 != 0 && r.holdMarker == index_layout::kHoldMarker;
    // The two verdicts left out already say in their own sentence that the message is held. For
    // others the fact is added: a record passed over for status 35 with the marker set is also
    // called held, since 35 is odd.
    if (heldByJarvok_ && verdict != RecordVerdict::reportAgain &&
        verdict != RecordVerdict::passOverHeld) {
      said += "; it is held (its status " + std::to_string(r.status) +
              " is odd, with the hold "
              "marker a run sets)";
    }
    if (json_) {
      say(JsonObject().text("type", "explain-walk").text("said", said).line());
    } else {
      say(said);
    }
    // True for a message screened afresh and for one reported again, as neither has a reason to be
    // passed over.
    return why.empty();
  }

  void body(const LoadedBody& body) {
    say(json_ ? JsonObject().text("type", "explain-body").text("said", body.said).line()
              : body.said);
  }

  void match(const Finding& f, std::string_view written) {
    if (json_) {
      JsonObject object;
      object.text("type", "explain-match")
          .number("entry", std::int64_t{f.entry})
          .text("text", written)
          .text("string", f.searchText)
          .text("place", placeName(f.place));
      // A position has a meaning just for the text. For the address and the subject placesOf sets
      // 0, which is written as null so that it is not taken for a letter number.
      if (f.place == Place::text) {
        object.number("pos", std::int64_t{f.textPosition});
      } else {
        object.null("pos");
      }
      say(object.line());
      return;
    }
    say("entry " + std::to_string(f.entry) + " " + quotedText(written) +
        " matches: " + placeLine(f, *record_));
  }

  // A missing body is tested first, since no entry is tried then and "no entry matches" would
  // mislead. The entry number in JSON is null whenever no holding entry is named.
  void decision(const std::optional<Finding>& finding, bool screened, bool bodyLoaded) {
    std::string said;
    if (!bodyLoaded) {
      said = "no entry is tried: without a body to search the run holds nothing";
    } else if (!finding) {
      said = "no entry matches: the run holds nothing";
    } else {
      // The order of the choice matters. A message with the hold marker that a run screens again
      // gets "the run holds it", and one passed over gets "a run held it". What remains was passed
      // over for another reason, so its sentence is conditional.
      const char* verb = heldByJarvok_ && !screened ? "a run held it, and would hold it now,"
                         : screened                 ? "the run holds it"
                                                    : "were it screened, the run would hold it";
      said = std::string(verb) + " for entry " + std::to_string(finding->entry) +
             ", the first in list order that "
             "matches: " +
             placeLine(*finding, *record_);
    }
    if (json_) {
      JsonObject object;
      object.text("type", "explain-decision");
      if (finding && bodyLoaded) {
        object.number("entry", std::int64_t{finding->entry});
      } else {
        object.null("entry");
      }
      say(object.text("said", said).line());
      return;
    }
    say(said);
  }

  // In JSON this has the same type as a found message, and the null number tells the two apart.
  void notFound(int number) {
    const std::string said = "no message " + std::to_string(number) + " in the index";
    say(json_ ? JsonObject().text("type", "explain").null("number").text("said", said).line()
              : said);
  }

  std::vector<std::string> take() { return std::move(lines_); }

 private:
  void say(std::string line) { lines_.push_back(std::move(line)); }

  // A reference, so the configuration must outlive the explainer.
  const Configuration& configuration_;
  bool json_;
  const IndexRecord* record_ = nullptr;  // the message explained
  bool heldByJarvok_ = false;            // odd status and the hold marker
  std::vector<std::string> lines_;
};

}  // namespace

// Finds the record, gives the walk's verdict, loads the body, lists the matches and names the
// deciding entry. The verdict does not end the work: a message that is passed over goes through
// the remaining steps too, and the verdict just changes the wording of the decision.
Explanation explainMessage(FileTable& files, const Configuration& configuration,
                           const EntryTexts& texts, int number, bool json) {
  Explainer say(configuration, json);
  const HostParameters& parameters = configuration.parameters;
  const auto found = findRecord(files, parameters.indexPath, number);
  if (!found) {
    say.notFound(number);
    return {false, say.take()};
  }
  say.record(*found);
  const bool screened = say.verdict(found->record);
  // Declared here and not in loadBody, because the loaded text is a view and is still read by the
  // matching below.
  BodyBuffer buffer;
  const LoadedBody body = loadBody(files, parameters.messageDirectory, found->record, buffer);
  say.body(body);
  const std::string_view text = body.text.value_or(std::string_view{});
  if (body.text) {
    // Entries are numbered from 1 in the order of the texts, as in the entry table, so the numbers
    // of both outputs can be compared.
    for (std::size_t i = 0; i < texts.searched.size(); ++i) {
      for (const Finding& f :
           placesOf(texts.searched[i], static_cast<int>(i) + 1, found->record, text)) {
        say.match(f, texts.written[i]);
      }
    }
  }
  // Built from the same texts as the loop above, so its entry numbers agree with the matches
  // listed. The loop shows every entry that occurs, while the matcher gives the single finding
  // that decides.
  const StopMatcher matcher(texts.searched);
  // Without a body the matcher is not asked, even if the address or subject would match, because
  // the run then holds nothing.
  const auto finding =
      body.text ? matcher.match(found->record.toAddress, found->record.title, text) : std::nullopt;
  say.decision(finding, screened, body.text.has_value());
  return {true, say.take()};
}

}  // namespace jarvok
