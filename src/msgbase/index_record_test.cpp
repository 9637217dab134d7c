/*
 * Checks the decoder on records kept in memory, then the reading, noting and holding functions on
 * a real index in a temporary directory. The decoder is compared with bytes set by hand, and the
 * test builder with those same offsets, so the file tests can build their records with the
 * builder. A file test writes the index through the directory, notes it, lets a host change happen
 * directly or through a rule on the file system, then compares the bytes left on disk. Many also
 * check that no file number stays open. The last tests drive IndexHolds, whose descriptor outlives
 * each successful hold.
 */
#include "msgbase/index_record.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/numbers.hpp"
#include "runtime/file_table.hpp"
#include "support/faulty_file_system.hpp"
#include "support/index_builder.hpp"
#include "support/test_support.hpp"

namespace jarvok {
namespace {

using testing::indexFileBytes;
using testing::makeIndexRecord;
using testing::recordBytes;
using testing::RecordFields;

// A record of 0xAA bytes with some bytes set at their offsets, written out by hand so that the
// decoder is checked against the layout itself and not against the test builder.
struct ByteEdit {
  // Counted from the start of the record; the bytes go to this offset and those after it.
  std::size_t offset;
  std::vector<unsigned char> bytes;
};

// A byte no edit sets stays 0xAA. A length byte left out would therefore read as 170 and give a
// whole field of 0xAA bytes, which is why the decode cases below set offsets 3, 9, 60 and 143 each
// time. The bounds-checked at() makes an edit that runs past the record throw instead of writing
// beyond it.
IndexRecordBytes handBuilt(const std::vector<ByteEdit>& edits) {
  IndexRecordBytes record;
  record.fill(0xAA);
  for (const auto& edit : edits) {
    for (std::size_t i = 0; i < edit.bytes.size(); ++i) record.at(edit.offset + i) = edit.bytes[i];
  }
  return record;
}

// The characters alone, with no length byte and no terminator: a case sets the length byte in an
// edit of its own, so the two can disagree.
std::vector<unsigned char> bytesOf(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

struct DecodeCase {
  const char* name;
  std::vector<ByteEdit> edits;
  int number;
  std::string numberDigits;
  int status;
  // The expected texts are std::string and not const char* because one case has a zero byte inside
  // its text, where a C string would end.
  std::string toAddress;
  std::string fromCall;
  std::string title;
};

TEST(IndexRecordDecode, DecodesTheFieldsAtTheirOffsets) {
  const std::string fullTitle(128, 'T');
  // Number bytes 34 12 give 0x34 + 0x12 * 256 = 52 + 4608 = 4660; FF FF and 00 80 would come out
  // negative if read as a signed 16-bit value. To length 3 over "SYSOPX" gives "SYS", while length
  // 9 is capped at 6 and gives "ABCDEF"; without the cap the 0xAA filler after the field would
  // show. In the last case the length 4 keeps the zero byte in the expected text, and the split
  // literal keeps the "a" out of the hex escape before it.
  const std::vector<DecodeCase> cases = {
      {"number FF FF reads unsigned",
       {{0, {0xFF, 0xFF}}, {3, {0}}, {9, {0}}, {60, {0}}, {143, {0}}},
       65535,
       "65535",
       0,
       "",
       "",
       ""},
      {"number 00 80 reads unsigned",
       {{0, {0x00, 0x80}}, {3, {0}}, {9, {0}}, {60, {0}}, {143, {0}}},
       32768,
       "32768",
       0,
       "",
       "",
       ""},
      {"number is little-endian",
       {{0, {0x34, 0x12}}, {3, {0}}, {9, {0}}, {60, {0}}, {143, {0}}},
       0x1234,
       "4660",
       0,
       "",
       "",
       ""},
      {"number 0", {{0, {0, 0}}, {3, {0}}, {9, {0}}, {60, {0}}, {143, {0}}}, 0, "0", 0, "", "", ""},
      {"status byte is unsigned",
       {{0, {7, 0}}, {3, {0xFF}}, {9, {0}}, {60, {0}}, {143, {0}}},
       7,
       "7",
       255,
       "",
       "",
       ""},
      {"length bytes within the fields",
       {{0, {0xD2, 0x04}},
        {3, {32}},
        {9, {3}},
        {10, bytesOf("SYSOPX")},
        {60, {5}},
        {61, bytesOf("N0CALL")},
        {143, {5}},
        {144, bytesOf("Hello world")}},
       1234,
       "1234",
       32,
       "SYS",
       "N0CAL",
       "Hello"},
      {"To length 9 gives the whole 6-byte field",
       {{0, {1, 0}}, {3, {0}}, {9, {9}}, {10, bytesOf("ABCDEF")}, {60, {0}}, {143, {0}}},
       1,
       "1",
       0,
       "ABCDEF",
       "",
       ""},
      {"From length 255 gives the whole 6-byte field",
       {{0, {1, 0}}, {3, {0}}, {9, {0}}, {60, {255}}, {61, bytesOf("G4ABCD")}, {143, {0}}},
       1,
       "1",
       0,
       "",
       "G4ABCD",
       ""},
      {"title length 0 gives the empty title",
       {{0, {1, 0}}, {3, {0}}, {9, {0}}, {60, {0}}, {143, {0}}, {144, bytesOf("not read")}},
       1,
       "1",
       0,
       "",
       "",
       ""},
      {"title length above 128 gives the whole field",
       {{0, {1, 0}}, {3, {0}}, {9, {0}}, {60, {0}}, {143, {200}}, {144, bytesOf(fullTitle)}},
       1,
       "1",
       0,
       "",
       "",
       fullTitle},
      {"bytes are taken as they are",
       {{0, {1, 0}},
        {3, {0}},
        {9, {4}},
        {10, {' ', 0x00, 0xE9, 'a'}},
        {60, {2}},
        {61, {0x1A, '\r'}},
        {143, {3}},
        {144, {'x', ' ', 0xFF}}},
       1,
       "1",
       0,
       std::string(" \0\xE9"
                   "a",
                   4),
       "\x1A\r",
       "x \xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IndexRecord record = decodeIndexRecord(handBuilt(c.edits));
    EXPECT_EQ(record.number, c.number);
    EXPECT_EQ(record.numberDigits, c.numberDigits);
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.toAddress, c.toAddress);
    EXPECT_EQ(record.fromCall, c.fromCall);
    EXPECT_EQ(record.title, c.title);
  }
}

TEST(IndexRecordDecode, NumberDigitsAreTheNumberTextWithoutItsBlankForEveryNumber) {
  // All other bytes stay zero, so the three texts are empty and only the number differs from round
  // to round.
  IndexRecordBytes bytes{};
  for (int number = 0; number <= 65535; ++number) {
    // Low byte first, as the decoder reads it: 4660 is stored as 0x34, then 0x12.
    bytes[index_layout::kNumberOffset] = static_cast<unsigned char>(number & 0xFF);
    bytes[index_layout::kNumberOffset + 1] = static_cast<unsigned char>(number >> 8);
    // A float holds every integer up to 65535 exactly, so the conversion cannot change a digit.
    const std::string text = numberText(static_cast<float>(number));
    // substr(1) drops the leading blank. ASSERT stops at the first wrong number instead of
    // reporting up to 65536 of them.
    ASSERT_EQ(decodeIndexRecord(bytes).numberDigits, text.substr(1)) << number;
  }
}

TEST(IndexRecordDecode, DecodingIntoAUsedRecordReplacesEveryField) {
  // The first decode fills the texts to their full widths of 6, 6 and 128 bytes, so that anything
  // the second one fails to replace shows up as a leftover.
  IndexRecord record;
  decodeIndexRecord(makeIndexRecord({.number = 12345,
                                     .status = 7,
                                     .toAddress = "ALLUSA",
                                     .fromCall = "G4ABCD",
                                     .title = std::string(128, 'T')}),
                    record);
  // The sender is left out, which must empty fromCall and not keep "G4ABCD" from the decode
  // before.
  const IndexRecordBytes shorter =
      makeIndexRecord({.number = 9, .status = 2, .toAddress = "ALL", .title = "Hi"});
  decodeIndexRecord(shorter, record);
  EXPECT_EQ(record.number, 9);
  EXPECT_EQ(record.numberDigits, "9");
  EXPECT_EQ(record.status, 2);
  EXPECT_EQ(record.toAddress, "ALL");
  EXPECT_EQ(record.fromCall, "");
  EXPECT_EQ(record.title, "Hi");
}

TEST(IndexRecordDecode, BuilderPutsTheFieldsAtTheOffsetsTheDecoderReads) {
  // toLength 9 overrides the length byte while the text is only three characters long; this is how
  // other tests can build a length that does not fit its text. The number's two bytes differ, so a
  // swapped order would be noticed.
  const IndexRecordBytes built = makeIndexRecord({.number = 0x0102,
                                                  .status = 9,
                                                  .toAddress = "ALL",
                                                  .fromCall = "G4XYZ",
                                                  .title = "Subject",
                                                  .holdMarker = 0x11,
                                                  .toLength = 9,
                                                  .filler = 0x5A});
  const IndexRecordBytes expected = handBuilt({{0, {0x02, 0x01}},
                                               {3, {9}},
                                               {9, {9}},
                                               {10, bytesOf("ALL")},
                                               {60, {5}},
                                               {61, bytesOf("G4XYZ")},
                                               {142, {0x11, 7}},
                                               {144, bytesOf("Subject")}});
  for (std::size_t i = 0; i < kIndexRecordLength; ++i) {
    // The offsets the builder must set: number, status, To length with 3 characters (9 to 12),
    // From length with 5 (60 to 65), then hold marker, title length and 7 characters (142 to 150).
    // Everything else, the unused rest of a text field included, must keep the filler 0x5A.
    const bool set =
        i <= 1 || i == 3 || (i >= 9 && i <= 12) || (i >= 60 && i <= 65) || (i >= 142 && i <= 150);
    EXPECT_EQ(built[i], set ? expected[i] : 0x5A) << "offset " << i;
  }
}

// A host directory on drive C with the index at C:\KV\MSGS.IDX.
class IndexFileTest : public ::testing::Test {
 protected:
  IndexFileTest() {
    // The code under test opens the index by its drive path, while the tests reach the same file
    // through dir_.
    drives_.map('C', dir_.path().string());
    fs_.ownerWriteBits = true;  // read-only files stay read-only when the tests run as root
  }

  // The tests that append or rewrite count on this keeping the same file, so that a note taken
  // before still matches. A replacement is made by a rename instead, in indexChanges.
  void writeIndex(const std::string& bytes) { dir_.write("KV/MSGS.IDX", bytes); }
  std::string index() const { return dir_.read("KV/MSGS.IDX"); }
  void makeIndexReadOnly() {
    std::filesystem::permissions(dir_ / "KV/MSGS.IDX", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
  }

  // Records numbered 100 + i with statuses 2 * i, every other byte `filler`.
  static std::vector<IndexRecordBytes> records(int count, unsigned char filler = 0x5A) {
    // Record 3, for example, has number 103 and status 6, so a hold leaves it at 7. The statuses
    // are even, and up to record 16 they stay within the limit of 32; from record 17 on (status
    // 34) a hold passes the record over.
    std::vector<IndexRecordBytes> out;
    for (int i = 1; i <= count; ++i) {
      out.push_back(makeIndexRecord({.number = 100 + i,
                                     .status = 2 * i,
                                     .toAddress = "ALL",
                                     .fromCall = "G" + std::to_string(i) + "ABC",
                                     .title = "Title " + std::to_string(i),
                                     .filler = filler}));
    }
    return out;
  }

  // A host's change to the index that the walk must not miss: replaced, shorter or removed.
  struct IndexChange {
    const char* name;
    std::function<void(const std::string&)> change;  // given the index bytes before it
  };
  std::vector<IndexChange> indexChanges() {
    const std::filesystem::path file = dir_ / "KV/MSGS.IDX";
    // The identical copy has the same bytes and length but is another file, so only the identity
    // can tell it apart. The two shorter ones keep the identity and change only the length, by a
    // whole record and by the least possible amount.
    return {
        {"replaced by an identical copy",
         [this, file](const std::string& bytes) {
           dir_.write("KV/NEW.IDX", bytes);
           std::filesystem::rename(dir_ / "KV/NEW.IDX", file);
         }},
        {"shorter by one record",
         [this](const std::string& bytes) { writeIndex(bytes.substr(0, bytes.size() - 272)); }},
        {"shorter by one byte",
         [this](const std::string& bytes) { writeIndex(bytes.substr(0, bytes.size() - 1)); }},
        {"removed", [file](const std::string&) { std::filesystem::remove(file); }},
    };
  }

  testing::TempDir dir_;
  testing::FaultyFileSystem fs_;
  platform::DriveTable drives_;
  // Declared after fs_ and drives_ because members are built in that order and this one is built
  // from both. It works through fs_ itself, so a rule or fault set there later takes effect on the
  // next call.
  FileTable files_{fs_, drives_};
  const std::string path_ = "C:\\KV\\MSGS.IDX";
};

TEST_F(IndexFileTest, ReadsRecordNReadOnlyAndClosesTheIndex) {
  const auto all = records(3);
  writeIndex(indexFileBytes(all));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(recordBytes(readIndexRecord(files_, path_, n)),
              recordBytes(all[static_cast<std::size_t>(n - 1)]));
    // Checked in each round: a read that left its file open would be caught at the record that
    // caused it.
    EXPECT_TRUE(files_.openNumbers().empty());
  }
  EXPECT_EQ(decodeIndexRecord(readIndexRecord(files_, path_, 2)).fromCall, "G2ABC");
  // The test's own writes go through dir_ and not through fs_, so this sees only the opens made by
  // the code under test.
  EXPECT_FALSE(fs_.anyWritingOpen());
  EXPECT_EQ(index(), indexFileBytes(all));
}

TEST_F(IndexFileTest, RecordsPastTheEndReadWithZeroBytes) {
  // 5 records and 200 bytes of a sixth.
  const std::string whole = indexFileBytes(records(6));
  writeIndex(whole.substr(0, 1560));
  // Record 6 starts at 5 * 272 = 1360, so 200 of its bytes exist and the other 72 read as zero.
  // Record 7 would start at 1632, wholly past the end.
  EXPECT_EQ(recordBytes(readIndexRecord(files_, path_, 6)),
            whole.substr(1360, 200) + std::string(72, '\0'));
  EXPECT_EQ(recordBytes(readIndexRecord(files_, path_, 7)), std::string(272, '\0'));
  EXPECT_EQ(index().size(), 1560u);
}

TEST_F(IndexFileTest, WholeRecordsAreTheLengthOverTheRecordLength) {
  struct Case {
    std::size_t length;
    std::int64_t whole;
  };
  // The division rounds down: 271 bytes hold no whole record, 1560 hold five (1360 bytes) and 200
  // over, and a further half record after ten still counts as ten.
  const std::vector<Case> cases = {
      {0, 0}, {271, 0}, {544, 2}, {1560, 5}, {10 * 272 + 136, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The content does not matter here, only the length.
    writeIndex(std::string(c.length, '\x01'));
    EXPECT_EQ(wholeIndexRecords(files_, path_), c.whole);
    EXPECT_TRUE(files_.openNumbers().empty());
  }
  EXPECT_FALSE(fs_.anyWritingOpen());
}

TEST_F(IndexFileTest, MissingIndexHasNoRecordsAndIsNotCreated) {
  // The directory must exist, since a missing one is a failure of its own, tested next.
  std::filesystem::create_directories(dir_ / "KV");
  EXPECT_EQ(wholeIndexRecords(files_, path_), 0);
  EXPECT_EQ(recordBytes(readIndexRecord(files_, path_, 2)), std::string(272, '\0'));
  const NotedIndex noted = noteIndex(files_, path_);
  EXPECT_FALSE(noted.present);
  EXPECT_EQ(noted.wholeRecords(), 0);
  // Gone since a walk noted it: the index was removed, as good as replaced.
  EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 2, 102), failure::kBadRecordNumber);
  EXPECT_FALSE(dir_.exists("KV/MSGS.IDX"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "KV"));
  EXPECT_TRUE(files_.openNumbers().empty());
}

TEST_F(IndexFileTest, MissingDirectoryRaises76) {
  EXPECT_FAILURE(wholeIndexRecords(files_, path_), failure::kPathNotFound);
  EXPECT_FAILURE(readIndexRecord(files_, path_, 2), failure::kPathNotFound);
  EXPECT_FAILURE(noteIndex(files_, path_), failure::kPathNotFound);
  // The same kind of call fails with kBadRecordNumber when only the index is missing, as in the
  // test above; a missing directory keeps its own failure, even with a note that says the index is
  // absent.
  EXPECT_FAILURE(holdIndexRecord(files_, path_, NotedIndex{}, 2, 102), failure::kPathNotFound);
  EXPECT_FALSE(dir_.exists("KV"));
  EXPECT_TRUE(files_.openNumbers().empty());
}

TEST_F(IndexFileTest, RecordNumberBelowOneRaises63) {
  writeIndex(indexFileBytes(records(2)));
  // Record 0 would start at byte -272.
  EXPECT_FAILURE(readIndexRecord(files_, path_, 0), failure::kBadRecordNumber);
  const NotedIndex noted = noteIndex(files_, path_);
  EXPECT_FAILURE(readNotedIndexRecord(files_, path_, noted, 0), failure::kBadRecordNumber);
  EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 0, 101), failure::kBadRecordNumber);
  EXPECT_EQ(index(), indexFileBytes(records(2)));
  EXPECT_TRUE(files_.openNumbers().empty());
}

TEST_F(IndexFileTest, HoldChangesExactlyTheStatusAndTheHoldMarker) {
  struct Case {
    int status;
    unsigned char markerBefore;
    int statusAfter;
  };
  // 32 is the highest status that may be held and 0 the lowest. The marker found before has no
  // say: a record that already carries 0xC6 is still held while its status is even.
  const std::vector<Case> cases = {{32, 0x00, 33}, {0, 0x11, 1}, {20, 0xC6, 21}, {2, 0xFF, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status));
    auto all = records(4);
    // Index 2 is record 3, which starts at byte 544; its status lies at 547 and its hold marker at
    // 686.
    all[2] = makeIndexRecord({.number = 300,
                              .status = c.status,
                              .toAddress = "SYSOP",
                              .fromCall = "N0CALL",
                              .title = "Held",
                              .holdMarker = c.markerBefore,
                              .filler = 0x5A});
    writeIndex(indexFileBytes(all));

    // The counters run on through all the cases, so each round compares with the values it started
    // from.
    const std::int64_t writesBefore = fs_.count(testing::FileOp::pwrite);
    const std::int64_t storesBefore = fs_.count(testing::FileOp::storeInPlace);
    EXPECT_TRUE(holdIndexRecord(files_, path_, noteIndex(files_, path_), 3, 300));
    // The two bytes alone, stored in place (never a write that could lengthen the file).
    EXPECT_EQ(fs_.count(testing::FileOp::pwrite) - writesBefore, 0);
    // One storeInPlace call accounts for both bytes.
    EXPECT_EQ(fs_.count(testing::FileOp::storeInPlace) - storesBefore, 1);

    std::string expected = indexFileBytes(all);
    expected[2 * 272 + 3] = static_cast<char>(c.statusAfter);
    expected[2 * 272 + 142] = static_cast<char>(0xC6);
    // Comparing the whole file also shows that the neighbouring records and the length are
    // unchanged.
    EXPECT_EQ(index(), expected);
    EXPECT_TRUE(files_.openNumbers().empty());
    const IndexRecord held = decodeIndexRecord(readIndexRecord(files_, path_, 3));
    EXPECT_EQ(held.status, c.statusAfter);
    EXPECT_EQ(held.number, 300);
  }
}

// A hold never makes the index longer: a record that does not lie wholly inside it is not held.
TEST_F(IndexFileTest, HoldOnAPartialLastRecordRaises63AndWritesNothing) {
  const std::string whole = indexFileBytes(records(6));
  // The 200 bytes left of record 6 include its status and its hold marker (bytes 1363 and 1502).
  // The hold must be refused because the record is not whole, even though both bytes it would
  // change exist.
  writeIndex(whole.substr(0, 1560));
  const NotedIndex noted = noteIndex(files_, path_);
  EXPECT_EQ(noted.wholeRecords(), 5);
  EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 6, 106), failure::kBadRecordNumber);
  EXPECT_FAILURE(readNotedIndexRecord(files_, path_, noted, 6), failure::kBadRecordNumber);
  EXPECT_EQ(index(), whole.substr(0, 1560));
  EXPECT_TRUE(files_.openNumbers().empty());
}

TEST_F(IndexFileTest, HoldPassesOverARecordThatIsNoLongerTheMessageScreened) {
  struct Case {
    const char* name;
    int number;  // on disk when the hold reads the record again
    int status;
  };
  // Each case breaks a single condition. 777 has a holdable status, 103 with status 7 fails only
  // for being odd, and 34 is even but over the limit.
  const Case cases[] = {
      {"another message in its place", 777, 6},
      {"held meanwhile (odd status)", 103, 7},
      {"a status above 32", 103, 34},
  };
  for (const auto& c : cases) {
    auto all = records(4);
    // The note is taken before the record changes. The rewrite keeps file and length, so the note
    // still matches and only the second read of the record can find the change. The result is then
    // false and not a failure.
    const NotedIndex noted = [&] {
      writeIndex(indexFileBytes(all));
      return noteIndex(files_, path_);
    }();
    all[2] = makeIndexRecord({.number = c.number, .status = c.status, .filler = 0x5A});
    writeIndex(indexFileBytes(all));  // the same file, rewritten in place
    EXPECT_FALSE(holdIndexRecord(files_, path_, noted, 3, 103)) << c.name;
    EXPECT_EQ(index(), indexFileBytes(all)) << c.name;
    EXPECT_TRUE(files_.openNumbers().empty()) << c.name;
  }
}

TEST_F(IndexFileTest, AReplacedOrShortenedIndexIsNeitherReadNorHeld) {
  for (const auto& c : indexChanges()) {
    // Written afresh in each round, since the change before may have shortened, replaced or
    // removed the index.
    const std::string bytes = indexFileBytes(records(4));
    writeIndex(bytes);
    const NotedIndex noted = noteIndex(files_, path_);
    c.change(bytes);
    // An empty text stands for a removed index, so the comparison below also shows that none was
    // created again.
    const std::string after = dir_.exists("KV/MSGS.IDX") ? index() : "";
    // Record 2 still lies wholly inside both shortened files, so the failure comes from comparing
    // the length with the note, not from the record being out of reach.
    EXPECT_FAILURE(readNotedIndexRecord(files_, path_, noted, 2), failure::kBadRecordNumber);
    EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 2, 101), failure::kBadRecordNumber);
    EXPECT_FAILURE(checkIndexStillNoted(files_, path_, noted), failure::kBadRecordNumber);
    EXPECT_EQ(dir_.exists("KV/MSGS.IDX") ? index() : "", after) << c.name;
    EXPECT_TRUE(files_.openNumbers().empty()) << c.name;
  }
}

TEST_F(IndexFileTest, AnIndexThatGrewIsStillTheNotedOne) {
  writeIndex(indexFileBytes(records(3)));
  const NotedIndex noted = noteIndex(files_, path_);
  writeIndex(indexFileBytes(records(5)));  // two records appended, in place
  EXPECT_EQ(decodeIndexRecord(readNotedIndexRecord(files_, path_, noted, 3)).number, 103);
  // A read may go past the noted end as long as the record lies inside the file as it is now. The
  // holds of a walk are stricter, as TheHoldsOfAWalkHoldNoRecordPastTheNotedLength shows.
  EXPECT_EQ(decodeIndexRecord(readNotedIndexRecord(files_, path_, noted, 5)).number, 105);
  checkIndexStillNoted(files_, path_, noted);
  EXPECT_TRUE(holdIndexRecord(files_, path_, noted, 3, 103));
}

TEST_F(IndexFileTest, AReadOfTheIndexThatComesBackShortIsNeverTakenAsZeros) {
  const std::string bytes = indexFileBytes(records(3));
  writeIndex(bytes);
  const NotedIndex noted = noteIndex(files_, path_);
  // Cut between the open's status and the read, as a host truncating the file would.
  fs_.rule = [&](const testing::FileCall& call) {
    if (call.op == testing::FileOp::pread) std::filesystem::resize_file(dir_ / "KV/MSGS.IDX", 600);
    return 0;
  };
  EXPECT_FAILURE(readNotedIndexRecord(files_, path_, noted, 3), failure::kBadRecordNumber);
  // The full length is restored but the rule stays in force, so the hold's own read under the lock
  // meets the same cut.
  writeIndex(bytes);
  EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 3, 103), failure::kBadRecordNumber);
  EXPECT_EQ(index().size(), 600u) << "nothing written past the end";
  EXPECT_TRUE(files_.openNumbers().empty());
}

// A host that rewrites the index in place without a lock can cut it at any moment, here between
// the hold's last check and its store: the hold never makes the file longer again. Where the cut
// leaves the record's page outside the file the store faults and the hold fails with 63; where it
// leaves the page partly inside, the bytes past the end do not reach the file.
TEST_F(IndexFileTest, AHoldNeverLengthensAnIndexCutBetweenItsChecksAndItsStore) {
  struct Case {
    const char* name;
    std::size_t cutTo;
    bool raises63;
  };
  // Record 30 lies at 7,888 to 8,159, inside the second 4,096-byte page.
  const Case cases[] = {
      {"cut to nothing", 0, true},
      {"cut to the first record, the record's page outside the file", 272, true},
      {"cut just before the record, inside its page", std::size_t{29} * 272, false},
      {"cut inside the record, before the hold bytes", std::size_t{29} * 272 + 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto all = records(40);
    // Built by hand because records() would give record 30 the status 60, which a hold passes over
    // before it stores anything.
    all[29] = makeIndexRecord({.number = 130, .status = 4, .fromCall = "K1ABC", .title = "T"});
    const std::string bytes = indexFileBytes(all);
    writeIndex(bytes);
    const NotedIndex noted = noteIndex(files_, path_);
    bool locked = false;
    bool cut = false;
    // The cut waits for the write lock and then for the first write or store after it. By then the
    // checks under the lock have passed, so nothing but the store itself can meet the shorter
    // file. It happens once per case.
    fs_.rule = [&](const testing::FileCall& call) {
      if (call.op == testing::FileOp::lockRange && call.flags == F_WRLCK) locked = true;
      const bool writes =
          call.op == testing::FileOp::pwrite || call.op == testing::FileOp::storeInPlace;
      if (locked && writes && !cut) {
        std::filesystem::resize_file(dir_ / "KV/MSGS.IDX", c.cutTo);
        cut = true;
      }
      return 0;
    };
    if (c.raises63) {
      EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 30, 130), failure::kBadRecordNumber);
    } else {
      // The result is not judged here, only the file that is left.
      holdIndexRecord(files_, path_, noted, 30, 130);
    }
    // The rule refers to locals of this round, so it must be gone before they are and before the
    // next round touches the index.
    fs_.rule = nullptr;
    // Without this a hold that never came to its store would pass the checks below for the wrong
    // reason.
    EXPECT_TRUE(cut);
    const std::string after = index();
    EXPECT_EQ(after.size(), c.cutTo) << "the index as long as the host cut it";
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of raw bytes.
    EXPECT_TRUE(after == bytes.substr(0, c.cutTo)) << "the bytes the host left";
    EXPECT_TRUE(files_.openNumbers().empty());
  }
}

TEST_F(IndexFileTest, AHostChangingOtherBytesOfTheRecordDuringTheHoldKeepsItsChange) {
  const std::string bytes = indexFileBytes(records(3));
  writeIndex(bytes);
  const NotedIndex noted = noteIndex(files_, path_);
  // The host writes the title of record 3 while the hold waits for its lock.
  fs_.rule = [&](const testing::FileCall& call) {
    if (call.op == testing::FileOp::lockRange && call.flags == F_WRLCK) {
      std::string now = index();
      now[2 * 272 + 144] = 'Z';
      writeIndex(now);
    }
    return 0;
  };
  EXPECT_TRUE(holdIndexRecord(files_, path_, noted, 3, 103));
  std::string expected = bytes;
  expected[2 * 272 + 144] = 'Z';
  // Record 3 has status 6 from records(), and the hold adds one.
  expected[2 * 272 + 3] = static_cast<char>(6 + 1);
  expected[2 * 272 + 142] = static_cast<char>(0xC6);
  EXPECT_EQ(index(), expected);
}

TEST_F(IndexFileTest, ALockTheHoldCannotGetRaises70AndNothingIsWritten) {
  const std::string bytes = indexFileBytes(records(3));
  writeIndex(bytes);
  const NotedIndex noted = noteIndex(files_, path_);
  // EAGAIN is what a POSIX lock request that does not wait reports when another process holds a
  // conflicting lock.
  fs_.failCall(testing::FileOp::lockRange, EAGAIN);
  EXPECT_FAILURE(holdIndexRecord(files_, path_, noted, 3, 103), failure::kInUseElsewhere);
  EXPECT_EQ(index(), bytes);
  EXPECT_TRUE(files_.openNumbers().empty());
}

TEST_F(IndexFileTest, ReadOnlyIndexIsScreenedButCannotBeHeld) {
  const std::string bytes = indexFileBytes(records(3));
  writeIndex(bytes);
  makeIndexReadOnly();
  // Counting, reading and noting open the index read-only and so succeed; only the hold needs to
  // open it for writing.
  EXPECT_EQ(wholeIndexRecords(files_, path_), 3);
  EXPECT_EQ(decodeIndexRecord(readIndexRecord(files_, path_, 3)).number, 103);
  EXPECT_FAILURE(holdIndexRecord(files_, path_, noteIndex(files_, path_), 3, 103),
                 failure::kPathFileAccessError);
  EXPECT_EQ(index(), bytes);
  EXPECT_TRUE(files_.openNumbers().empty());
}

// Whether another process can take a write lock on record n of the index at `file` at once (it
// does not wait): the lock a hold takes must be gone when the hold returns.
bool anotherProcessLocksRecord(const std::filesystem::path& file, std::int64_t n) {
  // A separate process is needed because POSIX locks never conflict within one process. Opening
  // and closing the index here would also release any lock this process still had, hiding the very
  // mistake looked for. The child inherits no locks and leaves through _exit, so it runs none of
  // the test program's exit handlers. Its exit code is 0 for locked, 1 for refused and 2 for an
  // index that did not open; its own lock ends with it.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>((n - 1) * 272);
    lock.l_len = 272;
    ::_exit(::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  // Kept apart from a refused lock, so that a wrong path is not mistaken for a lock left behind.
  EXPECT_NE(WEXITSTATUS(status), 2) << "the index could not be opened";
  return WEXITSTATUS(status) == 0;
}

// The opens of the index that may write it.
std::int64_t writingOpensOfIndex(const testing::FaultyFileSystem& fs) {
  // Counts over all calls recorded so far, from the start of the test. The read-only opens of the
  // walk's reads are left out, which makes the number equal to how often the holds opened the
  // index.
  std::int64_t opens = 0;
  for (const testing::FileCall& call : fs.calls()) {
    const bool open = call.op == testing::FileOp::open || call.op == testing::FileOp::openAt;
    if (open && call.writes() && call.path.ends_with("MSGS.IDX")) ++opens;
  }
  return opens;
}

TEST_F(IndexFileTest, TheHoldsOfAWalkOpenTheIndexOnceAndReleaseEachLockAsTheyReturn) {
  const auto all = records(4);
  writeIndex(indexFileBytes(all));
  const NotedIndex noted = noteIndex(files_, path_);
  IndexHolds holds(files_);
  // Newest first, as a walk goes; the numbers are 104 and 102.
  for (const std::int64_t n : {std::int64_t{4}, std::int64_t{2}}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(holds.hold(path_, noted, n, 100 + static_cast<int>(n)));
    // Asked while the holds object still has its descriptor open, so the lock must have been
    // released by itself and not by a close.
    EXPECT_TRUE(anotherProcessLocksRecord(dir_ / "KV/MSGS.IDX", n));
    // Between holds the walk closes its files and reads the next record through its own open.
    closeAll(files_);
    EXPECT_EQ(decodeIndexRecord(readNotedIndexRecord(files_, path_, noted, 3)).number, 103);
  }
  // closeAll in the loop must leave the kept descriptor alone; otherwise the second hold would
  // have to open the index again and this would be 2.
  EXPECT_EQ(writingOpensOfIndex(fs_), 1);
  EXPECT_FALSE(files_.openNumbers().empty()) << "kept to the walk's end";
  holds.close();
  EXPECT_TRUE(files_.openNumbers().empty());
  std::string expected = indexFileBytes(all);
  for (const std::size_t n : {std::size_t{4}, std::size_t{2}}) {
    // Record 4 goes from status 8 to 9 and record 2 from 4 to 5.
    expected[(n - 1) * 272 + 3] = static_cast<char>(2 * n + 1);
    expected[(n - 1) * 272 + 142] = static_cast<char>(0xC6);
  }
  EXPECT_EQ(index(), expected);
}

// The name is looked at again under each hold's lock: an index replaced, cut or removed after the
// first hold fails the next with 63, nothing written, and the kept descriptor is closed.
TEST_F(IndexFileTest, AnIndexReplacedCutOrRemovedBetweenTwoHoldsFailsTheSecondWith63) {
  std::vector<IndexChange> cases = indexChanges();
  cases.push_back({"cut to nothing", [&](const std::string&) {
                     std::filesystem::resize_file(dir_ / "KV/MSGS.IDX", 0);
                   }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIndex(indexFileBytes(records(4)));
    const NotedIndex noted = noteIndex(files_, path_);
    IndexHolds holds(files_);
    EXPECT_TRUE(holds.hold(path_, noted, 3, 103));
    // Taken after the first hold, so the identical copy includes the held record and still counts
    // as replaced.
    const std::string held = index();
    c.change(held);
    const std::string after = dir_.exists("KV/MSGS.IDX") ? index() : "";
    // Record 2 has status 4 and its expected number, so without the change it would be held.
    EXPECT_FAILURE(holds.hold(path_, noted, 2, 102), failure::kBadRecordNumber);
    EXPECT_EQ(dir_.exists("KV/MSGS.IDX") ? index() : "", after);
    // Looked at before the holds object is destroyed: the failure itself must have closed the
    // descriptor.
    EXPECT_TRUE(files_.openNumbers().empty());
  }
}

TEST_F(IndexFileTest, TheHoldsOfAWalkHoldNoRecordPastTheNotedLength) {
  const auto all = records(3);
  writeIndex(indexFileBytes(all));
  const NotedIndex noted = noteIndex(files_, path_);
  const std::string grown = indexFileBytes(records(5));  // two records appended, in place
  writeIndex(grown);
  IndexHolds holds(files_);
  // Growth alone is no obstacle, since record 3 lies inside the noted 816 bytes.
  EXPECT_TRUE(holds.hold(path_, noted, 3, 103));
  const std::string held = index();
  // On disk records 4 and 5 are whole and have the numbers asked for and holdable statuses, so
  // only the noted length refuses them. Record 4 starts exactly at byte 816, the first one past
  // it.
  EXPECT_FAILURE(holds.hold(path_, noted, 5, 105), failure::kBadRecordNumber);
  EXPECT_FAILURE(holds.hold(path_, noted, 4, 104), failure::kBadRecordNumber);
  EXPECT_EQ(index(), held);
}

// A failed hold closes the kept descriptor, and with it any lock; the next hold opens afresh.
TEST_F(IndexFileTest, AfterAFailedHoldTheNextOpensTheIndexAgain) {
  writeIndex(indexFileBytes(records(4)));
  const NotedIndex noted = noteIndex(files_, path_);
  IndexHolds holds(files_);
  EXPECT_TRUE(holds.hold(path_, noted, 4, 104));
  // Set after the first hold, so the failure meets the descriptor already kept and not a fresh
  // open.
  fs_.failCall(testing::FileOp::lockRange, EAGAIN);
  EXPECT_FAILURE(holds.hold(path_, noted, 3, 103), failure::kInUseElsewhere);
  EXPECT_TRUE(files_.openNumbers().empty());
  fs_.clearFaults();
  EXPECT_TRUE(holds.hold(path_, noted, 3, 103));
  EXPECT_TRUE(anotherProcessLocksRecord(dir_ / "KV/MSGS.IDX", 3));
  // One open for record 4 and one after the failure; the failed hold used the kept descriptor and
  // added none.
  EXPECT_EQ(writingOpensOfIndex(fs_), 2);
}

}  // namespace
}  // namespace jarvok
