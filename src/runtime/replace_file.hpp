// Deleting a file and replacing a text file whole, by DOS path, beside the numbered-file table.
//
// Neither touches a file that is open under some number of the table (55), and neither changes a
// file that may not be written (75, as for opening). A replacement is whole or nothing: readers
// see the old bytes or the new ones, never a mixture, and a failure leaves no temporary behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_table.hpp"

namespace jarvok {

// Deletes a file: missing 53, open under any number 55, read-only (as for opening) or not a
// regular file 75.
void deleteFile(FileTable& table, std::string_view dosPath);
// Replaces a text file whole or not at all: the lines (each followed by CR LF) go to a new
// temporary file in the same directory, which gets the old file's mode bits, is flushed to disk
// and renamed over the old file. On any failure the old file stays as it was and the temporary
// is removed. A file that may not be written (read-only, as for opening) is not replaced and
// raises 75; one open under any number raises 55; a missing file is created.
void replaceTextFile(FileTable& table, std::string_view dosPath,
                     const std::vector<std::string>& lines);

}  // namespace jarvok
