// File operations on numbered files.
//
// A `FileTable` is the run's set of open files, each known by a small number while open (the
// system uses 1 for the parameter file, the stop list and the message index, 2 for a message
// body and 5 for the report). Files are named by DOS paths (platform/dos_path.hpp) and reached
// through a `platform::FileSystem`, so tests can inject faults. Every failure raises a `Failure`
// with the number of the failure table. Bytes are taken as they are: the line and item readers
// apply the byte rules below and nothing else.
//
// Open modes:
//   input   missing file 53; read only; position at the start
//   output  created, or emptied even if nothing is written
//   append  created, or kept; position at the first byte 26 within the last 128 bytes, else the
//           end (with `appendAtEnd`, always the true end)
//   random  created empty, or kept; read and written by record of `recordLength` bytes
//   binary  created empty, or kept; read and written from the start
// `readOnly` opens an existing file for reading only and never creates one: a missing file
// raises 53 (or, with openFileIfExists, is reported as absent). A missing directory raises 76 in
// every mode. Opening a file that is open for output or append, or opening for output or append
// a file that is open, raises 55, as does opening a file number that is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"

namespace jarvok {

inline constexpr int kFileConfig = 1;  // parameter file, stop list, message index
inline constexpr int kFileBody = 2;    // a message body
inline constexpr int kFileReport = 5;  // the report

enum class OpenMode { input, output, append, random, binary };

struct OpenOptions {
  int recordLength = 0;     // random mode
  bool readOnly = false;    // existing file, read only, never created
  bool appendAtEnd = false; // append mode: position at the true end of the file
};

// Line ends for the list-item reader.
enum class LineEnds {
  crOnly,   // CR (with an LF after it) ends a line; a lone LF is dropped
  crOrLf,   // as crOnly, and an LF not after a CR ends a line too
};

class FileTable {
 public:
  FileTable(platform::FileSystem& fs, const platform::DriveTable& drives);
  ~FileTable();  // closes every file, ignoring errors
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  platform::FileSystem& fileSystem() { return fs_; }
  const platform::DriveTable& drives() const { return drives_; }

  struct OpenFile;
  // The open file with this number; raises 52 when it is not open.
  OpenFile& file(int number);
  // Used by the operations below.
  OpenFile* slot(int number);
  void install(int number, std::unique_ptr<OpenFile> file);
  void release(int number);
  std::vector<int> openNumbers() const;

 private:
  platform::FileSystem& fs_;
  const platform::DriveTable& drives_;
  std::vector<std::unique_ptr<OpenFile>> files_;  // indexed by file number
};

// Opens a file under a number. Raises as described above.
void openFile(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
              OpenOptions options = {});
// As openFile, but gives false (and opens nothing) when the file itself does not exist.
bool openFileIfExists(FileTable& table, int number, std::string_view dosPath, OpenMode mode,
                      OpenOptions options = {});

// Input mode. The line reader: bytes up to a CR (not part of the line; an LF right after it is
// consumed). An LF not after a CR stays in the line, and so does a CR right after such an LF. NUL
// bytes are dropped. The end of the file or a byte 26 ends the last line; a call with no byte
// left raises 62.
std::string readLine(FileTable& table, int number);
// Input mode. The list-item reader (blank skipping, quoted items, comma and CR delimiters,
// trimming), with the given line ends. Raises 62 when only blanks are left.
std::string readItem(FileTable& table, int number, LineEnds ends = LineEnds::crOnly);
// Input mode. Skips blanks (byte 32) at the current position.
void skipBlanks(FileTable& table, int number);
// Input mode. True when no byte is left or the next byte is 26 (never consumed).
bool atEnd(FileTable& table, int number);
// Output or append mode. The pieces' bytes exactly, then CR LF.
void writeLine(FileTable& table, int number, std::initializer_list<std::string_view> pieces);

// Random mode. Record n (1-based) into `record` (the record length); bytes past the end of the
// file read as zero. n < 1 raises 63.
void readRecord(FileTable& table, int number, std::int64_t n, std::span<unsigned char> record);
// Random mode. Writes the whole record at its place, extending the file; a short write raises 61.
void writeRecord(FileTable& table, int number, std::int64_t n,
                 std::span<const unsigned char> record);
// The file's length in bytes.
std::int64_t fileLength(FileTable& table, int number);
// Binary mode. Reads up to buffer.size() bytes from the current position; fewer near the end.
std::size_t readBytes(FileTable& table, int number, std::span<char> buffer);

// Deletes a file: missing 53, open 55, read-only 75.
void deleteFile(FileTable& table, std::string_view dosPath);
// Replaces a text file whole or not at all: the lines (each followed by CR LF) go to a temporary
// file in the same directory, which is flushed and renamed over the old file, keeping the old
// file's mode bits. On any failure the old file stays as it was and the temporary is removed.
// A file that may not be written (read-only) is not replaced and raises 75.
void replaceTextFile(FileTable& table, std::string_view dosPath,
                     const std::vector<std::string>& lines);

// Closes one file; a number that is not open is ignored.
void closeFile(FileTable& table, int number);
// Closes every open file.
void closeAll(FileTable& table);

}  // namespace jarvok
