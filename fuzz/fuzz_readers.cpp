// The line reader and the list-item reader over arbitrary bytes, held to a second reading of
// their rules (reference_readers.hpp): every call gives the same text or the same "input past
// end", and leaves the file at the same place. Each reader reads the whole input alone, then a
// mix of them chosen by the input's second byte, as the stop list and the parameter file use them
// in turn. For a quarter of the inputs (first byte ending in two set bits) a long line first puts
// the input's bytes just before the end of the readers' read-ahead, so that lines and items
// straddle a refill; those run the mix only.
//
// The file is made in the in-memory file system of the tests (support/memory_file_system.hpp),
// behind the same seam as the system's; one input in fuzz::kOnDiskShare (chosen by its bytes), or
// every input when JARVOK_FUZZ_ON_DISK is set, reads it from the real file system instead.
#include <memory>
#include <optional>

#include "base/failure.hpp"
#include "fuzz_support.hpp"
#include "reference_readers.hpp"
#include "support/memory_file_system.hpp"

using namespace jarvok;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enterScratchDirectory();
  return 0;
}

namespace {

// The read-ahead of an input-mode file (runtime/text_files.cpp).
constexpr std::size_t kReadAhead = 64 * 1024;

enum class Step { line, itemCrOnly, itemCrOrLf, blanks };

std::optional<std::string> realStep(FileTable& table, Step step) {
  try {
    switch (step) {
      case Step::line:
        return readLine(table, kFileConfig);
      case Step::itemCrOnly:
        return readItem(table, kFileConfig, LineEnds::crOnly);
      case Step::itemCrOrLf:
        return readItem(table, kFileConfig, LineEnds::crOrLf);
      case Step::blanks:
        skipBlanks(table, kFileConfig);
        return std::string();
    }
  } catch (const Failure& f) {
    fuzz::require(f.number() == failure::kInputPastEnd);
  }
  return std::nullopt;
}

std::optional<std::string> referenceStep(fuzz::ReferenceReader& reader, Step step) {
  switch (step) {
    case Step::line:
      return reader.line();
    case Step::itemCrOnly:
      return reader.item(false);
    case Step::itemCrOrLf:
      return reader.item(true);
    case Step::blanks:
      reader.blanks();
      return std::string();
  }
  return std::nullopt;
}

// Reads the whole file with the steps `next` gives, each checked against the reference.
// `memory` is empty when the file is on disk.
template <typename NextStep>
void readAll(testing::MemoryFileSystem* memory, std::string_view bytes, NextStep next) {
  fuzz::Files files(memory);
  openFile(files.table, kFileConfig, "F", OpenMode::input);
  fuzz::ReferenceReader reference(bytes);
  std::size_t reads = 0;
  while (!atEnd(files.table, kFileConfig)) {
    fuzz::require(!reference.atEnd());
    const Step step = next();
    fuzz::require(realStep(files.table, step) == referenceStep(reference, step));
    if (step != Step::blanks) fuzz::require(++reads <= bytes.size());  // each takes a byte
  }
  fuzz::require(reference.atEnd());
  // At the end every reader raises "input past end" and nothing moves.
  for (const Step step : {Step::line, Step::itemCrOnly, Step::itemCrOrLf, Step::blanks}) {
    fuzz::require(realStep(files.table, step) == referenceStep(reference, step));
  }
  closeAll(files.table);
  fuzz::require(memory == nullptr || memory->openDescriptors() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t layout = data[0];
  std::uint32_t mix = data[1];
  const bool straddle = (layout & 3) == 3;
  std::string bytes;
  if (straddle) {
    // One long line, so that the input starts up to 63 bytes before the read-ahead's end.
    bytes.assign(kReadAhead - (layout >> 2) - 1, 'x');
    bytes += '\r';
  }
  bytes.append(fuzz::asBytes(data + 2, size - 2));
  std::unique_ptr<testing::MemoryFileSystem> memory;
  if (fuzz::runsOnDisk(fuzz::asBytes(data, size))) {
    fuzz::writeBytes("F", bytes);
  } else {
    memory = std::make_unique<testing::MemoryFileSystem>();
    fuzz::require(memory->writeFile("F", bytes) == 0);
  }

  if (!straddle) {
    readAll(memory.get(), bytes, [] { return Step::line; });
    readAll(memory.get(), bytes, [] { return Step::itemCrOnly; });
    readAll(memory.get(), bytes, [] { return Step::itemCrOrLf; });
  }
  readAll(memory.get(), bytes, [&mix] {
    mix = mix * 1103515245u + 12345u;
    return static_cast<Step>((mix >> 16) % 4);
  });
  return 0;
}
