// What a message to a person tells about a file: its path on this system and the system's own
// text for an error, so that the sysop can act on it with the usual tools.
//
// These are for messages only (the system log, jarvok-check's warnings): nothing here decides
// which file a run opens. None of them raises.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_path.hpp"
#include "platform/file_system.hpp"

namespace jarvok::platform {

// The absolute path on this system of the file a DOS path names, found as a run finds it
// (locateDosPath); where that fails (a missing directory on the way, say), the path with every
// part as written; where that fails too (a drive not mapped, a name DOS forbids, an empty path),
// empty. A relative path is taken from `currentDirectory`.
std::string shownHostPath(FileSystem& fs, const DriveTable& drives, std::string_view dosPath,
                          std::string_view currentDirectory) noexcept;

// The current directory, or empty when the system cannot tell it.
std::string currentDirectory();

// The system's text for an error number ("No such file or directory" for ENOENT); empty for 0.
std::string systemErrorText(int error);

}  // namespace jarvok::platform
