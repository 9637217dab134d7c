#include "config/stop_list.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "runtime/replace_file.hpp"
#include "runtime/scoped_close.hpp"
#include "runtime/text_files.hpp"

namespace jarvok {

namespace {

constexpr char kQuote = '"';
constexpr char kTab = '\t';

struct ReadItems {
  std::string header;
  std::vector<std::string> items;  // every item after the header, in file order
};

// The header item and every item after it. Blanks after the last item end the list; an empty or
// all-blank file raises 62 from the header read. A lone LF ends a line as CR LF does.
ReadItems readAllItems(FileTable& files, const std::string& path) {
  ReadItems read;
  openFile(files, kFileConfig, path, OpenMode::input);
  CloseOnUnwind closer(files, kFileConfig);
  read.header = readItem(files, kFileConfig, LineEnds::crOrLf);
  for (;;) {
    skipBlanks(files, kFileConfig);
    if (atEnd(files, kFileConfig)) break;
    read.items.push_back(readItem(files, kFileConfig, LineEnds::crOrLf));
  }
  closer.close();
  return read;
}

// An item text needs quotes when the item reader would cut it (comma, CR, LF) or trim it
// (trailing blanks are kept only inside quotes).
bool needsQuotes(std::string_view text) {
  if (!text.empty() && text.back() == ' ') return true;
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == ',' || c == '\r' || c == '\n'; });
}

// The line that reads back as exactly `text` and nothing more. A loaded text never begins with a
// blank, tab or LF (the reader strips them), and a text that needs quotes came from a quoted item,
// so it holds no double quote. A text that begins with a double quote (it came from an unquoted
// item behind a tab) is written behind a tab, which the reader strips again, so that it does not
// start a quoted item. The line is joined as plain bytes, not as a text, so the quotes around
// an item of the longest text length still fit.
std::string itemLine(const std::string& text) {
  if (needsQuotes(text)) return kQuote + text + kQuote;
  if (!text.empty() && text.front() == kQuote) return kTab + text;
  return text;
}

}  // namespace

std::string stopListPath(const HostParameters& parameters) {
  return joinTexts({parameters.stopDirectory, kStopListFileName});
}

std::string removePercentPadding(std::string_view rawText) {
  std::string text = trimLeading(trimTrailing(rawText));
  if (!text.empty() && text.back() == '%') text.pop_back();
  if (!text.empty() && text.front() == '%') text.erase(0, 1);
  return text;
}

StopList loadStopList(FileTable& files, const std::string& path) {
  ReadItems read = readAllItems(files, path);
  const NumberScan header = scanNumber(read.header);

  // A first line that is no number at all is a stop string the sysop put first: keep it as the
  // first entry rather than lose it on the rewrite.
  std::vector<std::string> entries;
  entries.reserve(read.items.size() + 1);
  if (!header.hasDigits && !read.header.empty()) entries.push_back(std::move(read.header));
  std::move(read.items.begin(), read.items.end(), std::back_inserter(entries));

  StopList list;
  list.highWaterMark = header.value;
  const std::size_t screened =
      std::min(entries.size(), static_cast<std::size_t>(kMaxScreenedEntries));
  list.entryCount = static_cast<int>(screened);
  const auto firstExtra = entries.begin() + static_cast<std::ptrdiff_t>(screened);
  list.rawText.assign(std::make_move_iterator(entries.begin()),
                      std::make_move_iterator(firstExtra));
  list.extraItems.assign(std::make_move_iterator(firstExtra),
                         std::make_move_iterator(entries.end()));
  list.searchText.reserve(screened);
  for (const std::string& raw : list.rawText) list.searchText.push_back(removePercentPadding(raw));
  return list;
}

std::vector<std::string> stopListLines(const StopList& list, float highWaterMark) {
  std::vector<std::string> lines;
  lines.reserve(1 + list.rawText.size() + list.extraItems.size());
  lines.push_back(numberText(highWaterMark));
  for (const std::string& raw : list.rawText) lines.push_back(itemLine(raw));
  for (const std::string& extra : list.extraItems) lines.push_back(itemLine(extra));
  return lines;
}

void rewriteStopList(FileTable& files, const std::string& path, const StopList& list,
                     float highWaterMark) {
  replaceTextFile(files, path, stopListLines(list, highWaterMark));
}

}  // namespace jarvok
