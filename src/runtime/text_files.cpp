#include "runtime/text_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "runtime/open_file.hpp"

namespace jarvok {

using file_layer::fileInMode;
using file_layer::OpenFile;
using file_layer::raiseSystemError;
using file_layer::writeAt;
using file_layer::writesToFile;

namespace {

constexpr std::size_t kInputBufferSize = std::size_t{64} * 1024;
constexpr int kEndOfFileByte = 26;
constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kBlank = 32;
constexpr int kNoByte = -1;

// An input-mode file and its read-ahead, byte by byte.
class InputReader {
 public:
  InputReader(platform::FileSystem& fs, OpenFile& file) : fs_(fs), file_(file) {}

  // The next byte (0..255), or kNoByte at the end of the file; not consumed.
  int peek() {
    if (file_.next == file_.filled && !refill()) return kNoByte;
    return static_cast<unsigned char>(file_.buffer[file_.next]);
  }
  void advance() { ++file_.next; }
  // True at the end of the file or at a byte 26, which is never consumed.
  bool atEnd() {
    const int byte = peek();
    return byte == kNoByte || byte == kEndOfFileByte;
  }
  // The next byte, consumed, or kNoByte at the end (the end of the file or a byte 26).
  int take() {
    if (atEnd()) return kNoByte;
    const int byte = peek();
    advance();
    return byte;
  }
  // Consumes the next byte when it is `byte`.
  bool takeIf(int byte) {
    if (peek() != byte) return false;
    advance();
    return true;
  }
  void skipBlanks() {
    while (takeIf(kBlank)) {
    }
  }

 private:
  bool refill() {
    if (file_.endSeen) return false;
    if (file_.buffer.empty()) file_.buffer.resize(kInputBufferSize);
    const ssize_t n = fs_.read(file_.fd, file_.buffer.data(), file_.buffer.size());
    if (n < 0) raiseSystemError(n);
    file_.next = 0;
    file_.filled = static_cast<std::size_t>(n);
    file_.endSeen = n == 0;
    return n > 0;
  }

  platform::FileSystem& fs_;
  OpenFile& file_;
};

InputReader inputReader(FileTable& table, int number) {
  return InputReader(table.fileSystem(), fileInMode(table, number, OpenMode::input));
}

// A quoted item's bytes after the opening quote, up to the closing quote (consumed).
void readQuotedBytes(InputReader& in, std::string& item) {
  for (int byte = in.take(); byte != kNoByte && byte != '"'; byte = in.take()) {
    if (byte != 0) item.push_back(static_cast<char>(byte));
  }
}

// After a closing quote: blanks, then a comma or a line end is consumed; anything else stays.
void finishQuotedItem(InputReader& in, LineEnds ends) {
  in.skipBlanks();
  if (in.takeIf(',')) return;
  // The LF of a CR LF, or with `crOrLf` a lone LF.
  if (in.takeIf(kCr) || ends == LineEnds::crOrLf) in.takeIf(kLf);
}

// An unquoted item's bytes up to a comma or a line end (consumed).
void readUnquotedBytes(InputReader& in, std::string& item, LineEnds ends) {
  for (int byte = in.take(); byte != kNoByte && byte != ','; byte = in.take()) {
    if (byte == kCr) {
      in.takeIf(kLf);
      return;
    }
    if (byte == kLf) {
      if (ends == LineEnds::crOrLf) return;
      in.takeIf(kCr);  // dropped with the LF
      continue;
    }
    if (byte != 0) item.push_back(static_cast<char>(byte));
  }
}

std::string trimItem(std::string item, bool quoted) {
  const auto first = item.find_first_not_of(" \t\n");
  item.erase(0, first == std::string::npos ? item.size() : first);
  if (!quoted) item.erase(item.find_last_not_of(' ') + 1);
  return item;
}

}  // namespace

std::string readLine(FileTable& table, int number) {
  InputReader in = inputReader(table, number);
  if (in.atEnd()) raiseFailure(failure::kInputPastEnd);
  std::string line;
  for (int byte = in.take(); byte != kNoByte; byte = in.take()) {
    if (byte == kCr) {
      in.takeIf(kLf);
      break;
    }
    if (byte == 0) continue;
    line.push_back(static_cast<char>(byte));
    if (byte == kLf && in.takeIf(kCr)) line.push_back(static_cast<char>(kCr));
  }
  return line;
}

std::string readItem(FileTable& table, int number, LineEnds ends) {
  InputReader in = inputReader(table, number);
  in.skipBlanks();
  if (in.atEnd()) raiseFailure(failure::kInputPastEnd);
  std::string item;
  const bool quoted = in.takeIf('"');
  if (quoted) {
    readQuotedBytes(in, item);
    finishQuotedItem(in, ends);
  } else {
    readUnquotedBytes(in, item, ends);
  }
  return trimItem(std::move(item), quoted);
}

void skipBlanks(FileTable& table, int number) {
  inputReader(table, number).skipBlanks();
}

bool atEnd(FileTable& table, int number) {
  return inputReader(table, number).atEnd();
}

void writeLine(FileTable& table, int number, std::initializer_list<std::string_view> pieces) {
  OpenFile& open = table.file(number);
  if (!writesToFile(open.mode) || !open.writable) raiseFailure(failure::kBadFileMode);
  std::string line;
  for (auto piece : pieces) line.append(piece);
  line.append("\r\n");
  writeAt(table.fileSystem(), open.fd, line, open.position);
  open.position += static_cast<off_t>(line.size());
}

void writeLines(FileTable& table, int number, const std::vector<std::string>& lines) {
  OpenFile& open = table.file(number);
  if (!writesToFile(open.mode) || !open.writable) raiseFailure(failure::kBadFileMode);
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  writeAt(table.fileSystem(), open.fd, text, open.position);
  open.position += static_cast<off_t>(text.size());
}

AppendedLines appendLinesWhole(FileTable& table, int number,
                               const std::vector<std::string>& lines) {
  OpenFile& open = fileInMode(table, number, OpenMode::append);
  if (!open.writable || !open.appendsAtEnd) raiseFailure(failure::kBadFileMode);
  std::size_t length = 0;
  for (const std::string& line : lines) length += line.size() + 2;
  std::string text;
  text.reserve(length);
  for (const std::string& line : lines) text.append(line).append("\r\n");
  platform::FileSystem& fs = table.fileSystem();
  const ssize_t written = fs.write(open.fd, text.data(), text.size());
  if (written < 0) raiseSystemError(written);
  // The file as the write left it: its end is where the appended bytes end.
  struct stat after {};
  if (const int r = fs.fstat(open.fd, after); r < 0) raiseSystemError(r);
  const std::int64_t start = after.st_size - written;
  if (static_cast<std::size_t>(written) != text.size()) {
    fs.truncate(open.fd, std::max<std::int64_t>(start, 0));  // a failure here: the write's raised
    raiseFailure(failure::kDiskFull);
  }
  return {start, after.st_nlink != 0};
}

void emptyFile(FileTable& table, int number) {
  OpenFile& open = table.file(number);
  if (!writesToFile(open.mode) || !open.writable) raiseFailure(failure::kBadFileMode);
  if (const int r = table.fileSystem().truncate(open.fd, 0); r < 0) raiseSystemError(r);
  open.position = 0;
}

}  // namespace jarvok
