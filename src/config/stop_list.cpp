#include "config/stop_list.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

#include "base/failure.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "platform/dos_path.hpp"
#include "runtime/replace_file.hpp"
#include "runtime/scoped_close.hpp"
#include "runtime/text_files.hpp"

namespace jarvok {

namespace {

constexpr char kQuote = '"';
constexpr char kTab = '\t';

// Reading the file again when it changed while it was read: a few times, then kInUseElsewhere
// (the sysop's editor keeps writing it).
constexpr int kReadAttempts = 5;
// Rewriting it again when it changed before the new file took its place.
constexpr int kRewriteAttempts = 8;
constexpr std::chrono::milliseconds kRewritePause{2};

struct ReadItems {
  std::string header;
  std::vector<std::string> items;  // every item after the header, in file order
  FileIdentity version;            // of the file the items were read from
};

// Reads the open stop list's header item and every item after it. Blanks after the last item end
// the list; an empty or all-blank file raises kInputPastEnd from the header read. A lone LF ends a
// line as CR LF does.
void readItemsOfOpenFile(FileTable& files, ReadItems& read) {
  read.header = readItem(files, kFileConfig, LineEnds::crOrLf);
  for (;;) {
    skipBlanks(files, kFileConfig);
    if (atEnd(files, kFileConfig)) break;
    read.items.push_back(readItem(files, kFileConfig, LineEnds::crOrLf));
  }
}

// The items of the file at `path`, read while it did not change: when its version after the
// read (or after a failure of the read) is not the one at the open, someone wrote it meanwhile,
// and it is read again.
ReadItems readAllItems(FileTable& files, const std::string& path) {
  for (int attempt = 1;; ++attempt) {
    openFile(files, kFileConfig, path, OpenMode::input, {.role = kStopListRole});
    CloseOnUnwind closer(files, kFileConfig);
    const FileIdentity before = identityNow(files, kFileConfig);
    ReadItems read;
    bool changed = false;
    try {
      readItemsOfOpenFile(files, read);
    } catch (const Failure&) {
      if (identityNow(files, kFileConfig) == before) throw;
      changed = true;
    }
    if (!changed) {
      read.version = identityNow(files, kFileConfig);
      changed = read.version != before;
    }
    closer.close();
    if (!changed) return read;
    if (attempt == kReadAttempts) raiseFailure(failure::kInUseElsewhere);
  }
}

// The stop list of the items read: the header's number is the mark; a header without a digit is
// also the first entry.
StopList listOf(ReadItems read) {
  const NumberScan header = scanNumber(read.header);

  // A first line that is no number at all is a stop string the sysop put first: keep it as the
  // first entry rather than lose it on the rewrite.
  std::vector<std::string> entries;
  entries.reserve(read.items.size() + 1);
  if (!header.hasDigits && !read.header.empty()) entries.push_back(read.header);
  std::move(read.items.begin(), read.items.end(), std::back_inserter(entries));

  StopList list;
  list.highWaterMark = header.value;
  list.headerItem = std::move(read.header);
  const std::size_t screened =
      std::min(entries.size(), static_cast<std::size_t>(kMaxScreenedEntries));
  list.entryCount = static_cast<int>(screened);
  const auto firstExtra = entries.begin() + static_cast<std::ptrdiff_t>(screened);
  list.rawTexts.assign(std::make_move_iterator(entries.begin()),
                       std::make_move_iterator(firstExtra));
  list.extraItems.assign(std::make_move_iterator(firstExtra),
                         std::make_move_iterator(entries.end()));
  list.searchTexts.reserve(screened);
  for (const std::string& raw : list.rawTexts)
    list.searchTexts.push_back(removePercentPadding(raw));
  return list;
}

// The stop list as it is now for the rewrite, or nothing while it is missing or empty (the
// sysop's editor may be between removing or emptying it and writing it anew).
std::optional<ReadItems> readForRewrite(FileTable& files, const std::string& path) {
  try {
    return readAllItems(files, path);
  } catch (const Failure& failed) {
    if (failed.number() == failure::kFileNotFound || failed.number() == failure::kInputPastEnd) {
      return std::nullopt;
    }
    throw;
  }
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
  return listOf(readAllItems(files, path));
}

std::vector<std::string> stopListLines(const StopList& list, float highWaterMark) {
  std::vector<std::string> lines;
  lines.reserve(1 + list.rawTexts.size() + list.extraItems.size());
  lines.push_back(numberText(highWaterMark));
  for (const std::string& raw : list.rawTexts) lines.push_back(itemLine(raw));
  for (const std::string& extra : list.extraItems) lines.push_back(itemLine(extra));
  return lines;
}

namespace {

// The lines that replace the stop list as it is `now`, by a run that loaded it as `loaded`: the
// run's mark and every entry the file holds now, or, when the sysop changed the first item during
// the run, the sysop's first line and every item after it. A first item that already reads as
// the run's mark is the run's own (a finish tried again after its rewrite) or as good as it.
std::vector<std::string> rewrittenLines(const StopList& now, const StopList& loaded,
                                        float highWaterMark) {
  if (now.headerItem == loaded.headerItem || now.highWaterMark == highWaterMark) {
    return stopListLines(now, highWaterMark);
  }
  // The sysop's first line stands, and every item after it.
  std::vector<std::string> lines;
  lines.reserve(1 + now.rawTexts.size() + now.extraItems.size());
  lines.push_back(itemLine(now.headerItem));
  const bool headerIsEntry = !scanNumber(now.headerItem).hasDigits && !now.headerItem.empty();
  for (std::size_t i = headerIsEntry ? 1 : 0; i < now.rawTexts.size(); ++i) {
    lines.push_back(itemLine(now.rawTexts[i]));
  }
  for (const std::string& extra : now.extraItems) lines.push_back(itemLine(extra));
  return lines;
}

}  // namespace

void rewriteStopList(FileTable& files, const std::string& path, const StopList& loaded,
                     float highWaterMark) {
  for (int attempt = 1; attempt <= kRewriteAttempts; ++attempt) {
    if (auto now = readForRewrite(files, path)) {
      const FileIdentity version = now->version;
      const auto lines = rewrittenLines(listOf(std::move(*now)), loaded, highWaterMark);
      if (replaceTextFileIfUnchanged(files, path, lines, version)) return;
    }
    std::this_thread::sleep_for(kRewritePause * attempt);
  }
  // The file kept changing, or stayed missing or empty: it is left as the sysop has it. The mark
  // is then not advanced, which loses no message (the next run screens them again).
}

FolderLock lockStopListFolder(FileTable& files, const std::string& path,
                              std::chrono::milliseconds wait) {
  files.namePath(kStopListRole, path);
  const auto located = platform::locateDosPath(files.fileSystem(), files.drives(), path);
  const auto slash = located.hostPath.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : located.hostPath.substr(0, slash + 1);
  return lockFolder(files.fileSystem(), folder, wait);
}

}  // namespace jarvok
