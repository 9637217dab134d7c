// Placeholder until the module is built.
#include "screening/report.hpp"
namespace jarvok {
void startReport(FileTable&, std::string_view) {}
void appendReportEntry(FileTable&, const Finding&, std::string_view, const IndexRecord&, const LocalTime&) {}
void dropEmptyReport(FileTable&, int) {}
}  // namespace jarvok
