// The lines of the entry statistics.
#include "check/entry_table.hpp"

#include <algorithm>

#include "check/json_lines.hpp"
#include "screening/hold_line.hpp"

namespace jarvok {

namespace {

// The header in entryTableLines is padded from this width too, so heading and bars stay aligned
// when it changes.
constexpr int kBarWidth = 20;

// Pads on the left, so figures line up at their right edge. A text as wide as the column or wider
// comes back uncut: the figure stays whole and the rest of the line moves right.
std::string column(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string numberOrDash(const std::optional<int>& number) {
  return number ? std::to_string(*number) : "-";
}

// Tenths of a percent, rounded: 516 for 51.6 %.
long long shareTenths(int part, int whole) {
  // With nothing screened the share is 0, which also avoids a division by zero.
  if (whole == 0) return 0;
  // Widened before the multiplication, because an int product would overflow for parts above about
  // two million. Adding half of the whole rounds to the nearest tenth: 3 of 7 gives (3000 + 3) / 7
  // = 429, shown as 42.9%.
  return (static_cast<long long>(part) * 1000 + whole / 2) / whole;
}

std::string shareText(int part, int whole) {
  const long long tenths = shareTenths(part, whole);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

// The part must lie between 0 and the whole. A larger one would make the count of blanks negative,
// and its conversion to an unsigned size would ask for a huge string.
std::string bar(int part, int whole) {
  const long long marks =
      whole == 0 ? 0 : (static_cast<long long>(part) * kBarWidth + whole / 2) / whole;
  return std::string(static_cast<std::size_t>(marks), '#') +
         std::string(static_cast<std::size_t>(kBarWidth - marks), ' ');
}

std::string textOf(const EntryTexts& texts, std::size_t i) {
  std::string text = quotedText(texts.written[i]);
  if (texts.searched[i] != texts.written[i])
    text += " searched as " + quotedText(texts.searched[i]);
  return text;
}

}  // namespace

EntryTexts entryTextsFor(const StopList& list, const std::vector<std::string>& extraItems) {
  // The smallest of the three sizes keeps both copies below within their vectors. A negative
  // entryCount is raised to 0 before the cast, which would otherwise turn it into a huge number.
  const std::size_t screened = std::min({list.searchTexts.size(), list.rawTexts.size(),
                                         static_cast<std::size_t>(std::max(list.entryCount, 0))});
  EntryTexts texts;
  texts.written.assign(list.rawTexts.begin(),
                       list.rawTexts.begin() + static_cast<std::ptrdiff_t>(screened));
  texts.searched.assign(list.searchTexts.begin(),
                        list.searchTexts.begin() + static_cast<std::ptrdiff_t>(screened));
  // Candidates go behind the list entries in both vectors, so one index names the same entry in
  // each. Their percent padding is removed here, while the list brings its search texts ready.
  for (const std::string& item : extraItems) {
    texts.written.push_back(item);
    texts.searched.push_back(removePercentPadding(item));
  }
  return texts;
}

// Figures and texts are paired by index without a check, so the texts must hold at least as many
// entries as the census, in the same order.
std::vector<std::string> entryTableLines(const EntryCensus& census, const EntryTexts& texts,
                                         bool bars) {
  std::vector<std::string> lines;
  const int screened = census.screened();
  std::string header = "# entry matches   holds  share newest oldest  ";
  // The 5 letters of "share" and 17 blanks make 22 columns: a bar of 20 and the two blanks after
  // it.
  if (bars) header += "share" + std::string(kBarWidth - 5 + 2, ' ');
  lines.push_back(header + "text");
  std::string nothing;
  for (std::size_t i = 0; i < census.listEntries(); ++i) {
    const EntryFigures& f = census.figures()[i];
    std::string line =
        column(std::to_string(i + 1), 7) + column(std::to_string(f.matches), 8) +
        column(std::to_string(f.holds), 8) + column(shareText(f.holds, screened), 7) +
        column(numberOrDash(f.newestHeld), 7) + column(numberOrDash(f.oldestHeld), 7) + "  ";
    if (bars) line += bar(f.holds, screened) + "  ";
    lines.push_back(line + textOf(texts, i));
    if (f.matches == 0) {
      nothing += (nothing.empty() ? "" : ", ") + std::to_string(i + 1) + " " +
                 quotedText(texts.written[i]);
    }
  }
  if (!nothing.empty()) lines.push_back("# match nothing: " + nothing);
  // Numbering runs on from the list: after three list entries the first candidate is number 4.
  for (std::size_t i = census.listEntries(); i < census.figures().size(); ++i) {
    const EntryFigures& f = census.figures()[i];
    lines.push_back("# candidate " + std::to_string(i + 1) + " " + textOf(texts, i) + ": matches " +
                    std::to_string(f.matches) + ", would add " + std::to_string(f.adds));
  }
  return lines;
}

std::vector<std::string> entryJsonLines(const EntryCensus& census, const EntryTexts& texts) {
  std::vector<std::string> lines;
  const int screened = census.screened();
  for (std::size_t i = 0; i < census.figures().size(); ++i) {
    const EntryFigures& f = census.figures()[i];
    const bool candidate = i >= census.listEntries();
    JsonObject object;
    object.text("type", candidate ? "candidate" : "entry")
        .number("entry", static_cast<std::int64_t>(i + 1))
        .text("text", texts.written[i])
        .text("search", texts.searched[i])
        .number("matches", std::int64_t{f.matches});
    // A candidate's object ends here, without the holds, share, newest and oldest keys.
    if (candidate) {
      lines.push_back(object.number("adds", std::int64_t{f.adds}).line());
      continue;
    }
    object.number("holds", std::int64_t{f.holds})
        .number("screened", std::int64_t{screened})
        .decimal("share_percent", shareTenths(f.holds, screened), 1);
    // Both keys are written even for an entry that holds nothing, with null as their value, so
    // list entries have the same set of keys.
    for (const auto& [name, number] :
         {std::pair{"newest", f.newestHeld}, {"oldest", f.oldestHeld}}) {
      if (number) {
        object.number(name, std::int64_t{*number});
      } else {
        object.null(name);
      }
    }
    lines.push_back(object.line());
  }
  return lines;
}

}  // namespace jarvok
