// Placeholder until the module is built.
#include "config/host_parameters.hpp"
namespace jarvok {
std::string parameterValue(std::string_view line) { return std::string(line); }
HostParameters readHostParameters(FileTable&) { return {}; }
}  // namespace jarvok
