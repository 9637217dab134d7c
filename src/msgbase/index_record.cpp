// Placeholder until the module is built.
#include "msgbase/index_record.hpp"
namespace jarvok {
IndexRecord decodeIndexRecord(const IndexRecordBytes&) { return {}; }
IndexRecordBytes readIndexRecord(FileTable&, const std::string&, std::int64_t) { return {}; }
void holdIndexRecord(FileTable&, const std::string&, std::int64_t) {}
double indexRecordPosition(FileTable&, const std::string&) { return 0; }
std::int64_t wholeIndexRecords(FileTable&, const std::string&) { return 0; }
}  // namespace jarvok
