// Placeholder until the module is built.
#include "config/stop_list.hpp"
namespace jarvok {
std::string stopListPath(const HostParameters& p) { return p.stopDirectory + std::string(kStopListFileName); }
std::string searchTextOf(std::string_view rawText) { return std::string(rawText); }
StopList loadStopList(FileTable&, const std::string&) { return {}; }
std::vector<std::string> stopListLines(const StopList&) { return {}; }
void rewriteStopList(FileTable&, const std::string&, const StopList&) {}
}  // namespace jarvok
