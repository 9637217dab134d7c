// Placeholder until the module is built.
#include "base/files.hpp"
#include "base/failure.hpp"
namespace jarvok {
// The type must be complete before the constructor and destructor below, since destroying the
// vector of unique_ptr deletes OpenFile objects.
struct FileTable::OpenFile {};
// Both arguments are kept as references, so they must outlive the table.
FileTable::FileTable(platform::FileSystem& fs, const platform::DriveTable& drives) : fs_(fs), drives_(drives) {}
// Defaulted here and not in the header, where OpenFile is only declared and could not be deleted.
FileTable::~FileTable() = default;
FileTable::OpenFile& FileTable::file(int) { raiseFailure(failure::kBadFileNumber); }
FileTable::OpenFile* FileTable::slot(int) { return nullptr; }
void FileTable::install(int, std::unique_ptr<OpenFile>) {}
void FileTable::release(int) {}
std::vector<int> FileTable::openNumbers() const { return {}; }
// Fails with 53 for every path and mode, while openFileIfExists reports the same absence as false
// without raising.
void openFile(FileTable&, int, std::string_view, OpenMode, OpenOptions) { raiseFailure(failure::kFileNotFound); }
bool openFileIfExists(FileTable&, int, std::string_view, OpenMode, OpenOptions) { return false; }
std::string readLine(FileTable&, int) { raiseFailure(failure::kInputPastEnd); }
std::string readItem(FileTable&, int, LineEnds) { raiseFailure(failure::kInputPastEnd); }
void skipBlanks(FileTable&, int) {}
// Agrees with the readers above: a loop that tests atEnd first stops before readLine or readItem
// can raise 62.
bool atEnd(FileTable&, int) { return true; }
void writeLine(FileTable&, int, std::initializer_list<std::string_view>) {}
void readRecord(FileTable&, int, std::int64_t, std::span<unsigned char>) {}
void writeRecord(FileTable&, int, std::int64_t, std::span<const unsigned char>) {}
std::int64_t fileLength(FileTable&, int) { return 0; }
std::size_t readBytes(FileTable&, int, std::span<char>) { return 0; }
void deleteFile(FileTable&, std::string_view) {}
void replaceTextFile(FileTable&, std::string_view, const std::vector<std::string>&) {}
void closeFile(FileTable&, int) {}
void closeAll(FileTable&) {}
}  // namespace jarvok
