// The line reader and the list-item reader over arbitrary bytes: they end, consume the file, and
// raise nothing but "input past end".
#include "base/failure.hpp"
#include "fuzz_support.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

namespace {

template <typename ReadOne>
void readAll(std::size_t size, ReadOne readOne) {
  fuzz::Files files;
  openFile(files.table, kFileConfig, "F", OpenMode::input);
  std::size_t calls = 0;
  try {
    while (!atEnd(files.table, kFileConfig)) {
      readOne(files.table);
      fuzz::require(++calls <= size + 1);  // every call consumes at least one byte
    }
  } catch (const Failure& f) {
    fuzz::require(f.number() == failure::kInputPastEnd);
  }
  closeAll(files.table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeBytes("F", fuzz::asBytes(data, size));
  readAll(size, [](FileTable& t) { readLine(t, kFileConfig); });
  readAll(size, [](FileTable& t) { readItem(t, kFileConfig, LineEnds::crOnly); });
  readAll(size, [](FileTable& t) { readItem(t, kFileConfig, LineEnds::crOrLf); });
  return 0;
}
