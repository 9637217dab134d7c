// Deleting a file and replacing a text file whole, by DOS path, beside the numbered-file table.
//
// Neither touches a file that is open under some number of the table (kFileAlreadyOpen), and
// neither changes a file that may not be written (kPathFileAccessError, as for opening). A
// replacement is whole or nothing: readers see the old bytes or the new ones, never a mixture, and
// a failure leaves no temporary behind.
//
// A replacement takes the place of the file the path names once symbolic links are followed, so
// a link stays a link and the file it names is the one replaced; the temporary is made beside
// that file (its name plus ".tmp"), created exclusively and never through a link. That file's
// folder is opened once, and every look at the file, the temporary's creation, the swap and each
// removal are made relative to it: a folder on the path swapped for another or for a link
// during the replacement moves none of them elsewhere. It gets the old
// file's mode bits and, where this process may set them (as root may), its owner and group. A
// temporary of that name left by a run that was killed is removed first: callers make sure that
// no other run of theirs is replacing the same file at the same time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_table.hpp"

namespace jarvok {

// Deletes a file. Raises kFileNotFound when it is missing, kFileAlreadyOpen when it is open under
// any number, kPathFileAccessError when it is read-only (as for opening) or not a regular file.
void deleteFile(FileTable& table, std::string_view dosPath);
// Replaces a text file that others may write at any moment whole or not at all, in place of
// `expected`, the version the lines were made from. The lines (each followed by CR LF) go to a
// new temporary file beside it, which gets the old file's mode bits (and owner) and is flushed to
// disk before the two change places (in one step where the file system can swap two names;
// elsewhere the check just before is the only one).
//   gives true          the file replaced
//   gives false         the file there was another version just before the swap, or turns out to
//                       have been one at that moment: it keeps (or gets back) its place, nothing
//                       is replaced, and the caller can read the file again
//   raises              kFileNotFound for a missing file; kPathFileAccessError for one that may
//                       not be written (read-only, as for opening); kFileAlreadyOpen for one open
//                       under any number; the failure of any step, the temporary removed
// On every path but true the old file stays as it was.
bool replaceTextFileIfUnchanged(FileTable& table, std::string_view dosPath,
                                const std::vector<std::string>& lines,
                                const FileIdentity& expected);

}  // namespace jarvok
