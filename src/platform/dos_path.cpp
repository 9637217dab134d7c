// Placeholder until the module is built.
#include "platform/dos_path.hpp"
namespace jarvok::platform {
DriveTable DriveTable::fromEnvironment() { return {}; }
void DriveTable::map(char, std::string) {}
std::optional<std::string> DriveTable::directoryFor(char) const { return std::nullopt; }
std::string resolveDosPath(FileSystem&, const DriveTable&, std::string_view dosPath) { return std::string(dosPath); }
}  // namespace jarvok::platform
