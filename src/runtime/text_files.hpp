// Text files of the numbered-file table: the line and item readers of input mode and the line
// writer of output and append mode.
//
// Bytes are taken as they are: the readers apply the byte rules below and nothing else (no
// locale, no character conversion). Input mode reads ahead through a buffer; a line is written
// straight through in one system write. Any call raises:
//   kDiskFull          a write that moves fewer bytes than asked
//   kBadFileMode       a file open in another mode
//   kBadFileNumber     a number that is not open
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_table.hpp"

namespace jarvok {

// Line ends for the list-item reader.
enum class LineEnds {
  crOnly,  // CR (with an LF after it) ends a line; a lone LF is dropped
  crOrLf,  // as crOnly, and an LF not after a CR ends a line too
};

// Input mode. The line reader: bytes up to a CR (not part of the line; an LF right after it is
// consumed). An LF not after a CR stays in the line, and so does a CR right after such an LF. NUL
// bytes are dropped. The end of the file or a byte 26 (not consumed) ends the last line; a call
// with no byte left, or at a byte 26, raises kInputPastEnd. No length limit, no trimming.
std::string readLine(FileTable& table, int number);
// Input mode. The list-item reader:
//  1. Blanks are skipped; when only blanks are left (up to the end or a byte 26), raises
//     kInputPastEnd.
//  2. A double quote starts a quoted item: every byte up to the next double quote (CR, LF and
//     comma included, NUL dropped; the end or a byte 26 also ends it). After the closing quote
//     blanks are skipped, then a comma, or a CR with an LF right after it, is consumed (with
//     `crOrLf` a lone LF too); any other byte starts the next item.
//  3. Otherwise the item runs up to a comma or a CR (consumed, with an LF right after the CR). An
//     LF is dropped, and so is a CR right after it; with `crOrLf` an LF ends the item instead
//     (consumed). NUL is dropped; the end or a byte 26 ends the item.
//  4. Leading blanks, tabs and LFs are removed; for an unquoted item trailing blanks as well.
std::string readItem(FileTable& table, int number, LineEnds ends = LineEnds::crOnly);
// Input mode. Skips blanks (byte 32) at the current position.
void skipBlanks(FileTable& table, int number);
// Input mode. True when no byte is left or the next byte is 26 (never consumed).
bool atEnd(FileTable& table, int number);
// Output or append mode. The pieces' bytes exactly, then CR LF.
void writeLine(FileTable& table, int number, std::initializer_list<std::string_view> pieces);
// Output or append mode. Each line's bytes exactly, each followed by CR LF, in one write (the
// bytes of as many writeLine calls).
void writeLines(FileTable& table, int number, const std::vector<std::string>& lines);
// Where appendLinesWhole put its lines, as the file stood right after the write.
struct AppendedLines {
  std::int64_t start = 0;  // the offset at which they begin (below 0: the file was cut since)
  bool named = true;       // false: the file had been removed, its lines went with it
};
// Append mode opened with `appendAtEnd`, else kBadFileMode. The lines as writeLines writes them, in
// one write at the end the file has at that moment, whole or not at all: when the write moves only
// part of the bytes (a full disk, an I/O error), the file is cut back to where they began and
// kDiskFull raised; a write that moves nothing raises its failure. Tells where the lines went (one
// status call after the write), so a caller can tell what came before them and whether the file
// still has a name even when another process changed it since it was opened.
AppendedLines appendLinesWhole(FileTable& table, int number, const std::vector<std::string>& lines);
// Output or append mode, a file open for writing. Cuts the file to no bytes at all.
void emptyFile(FileTable& table, int number);

}  // namespace jarvok
