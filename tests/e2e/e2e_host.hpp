// End-to-end runs of the jarvok binary in a host folder (support/host_folder.hpp), and the console
// lines and report entries they are expected to give, with times and the authorship notice masked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_folder.hpp"
#include "support/test_support.hpp"

namespace jarvok::testing {

// The start line with its authorship notice masked, and the end line with its time masked.
std::string startLine();
std::string endLine(int held);
// The console output with the authorship notice and every time of day masked (see startLine).
std::string maskConsole(std::string output);
// The report with every "date at time" masked as "MM-DD-YYYY at hh:mm:ss".
std::string maskReport(std::string report);

// Runs the jarvok binary in the host folder; its console output masked as by maskConsole. Checks
// that the run wrote nothing to standard error.
ProcessResult runIn(const HostFolder& host);
// The host's report, masked as by maskReport.
std::string maskedReport(const HostFolder& host);

// The report header for `sysopCall`; the place lines of a hit; the lines of one entry, with the
// date and time masked, ending in the place lines given.
std::string reportHeader(std::string_view sysopCall);
std::string subjectHit(std::string_view searchText);
std::string toAddressHit(std::string_view searchText);
std::string textHit(std::string_view searchText, int position);
std::string reportEntry(const Message& m, std::string_view hitLines);

}  // namespace jarvok::testing
