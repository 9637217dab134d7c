/*
 * Checks how DOS paths become host paths, mostly against a small tree of mixed-case names built
 * anew for each fixture test. Lookups go through a wrapper that counts calls and can make them
 * fail, so the tests fix the cost of a lookup and the error it passes on as well as its result.
 * The purely textual form is first held against written-out answers and then serves as the
 * reference for the directory cache. The drive table and the name comparison are tested at the end
 * without the tree.
 */
#include "platform/dos_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_error.hpp"
#include "support/faulty_file_system.hpp"
#include "support/test_support.hpp"

namespace jarvok::platform {
namespace {

using jarvok::testing::FaultyFileSystem;
using jarvok::testing::FileOp;
using jarvok::testing::ScopedCurrentDir;
using jarvok::testing::TempDir;

// A host tree with names in mixed case, drive C mapped to its root.
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    dir_.write("Host/PARMS.KV", "p");
    dir_.write("Host/Mail/kv12.msg", "m");
    // These two names differ in case alone, so the tree needs a host file system that tells case
    // apart; elsewhere the second write would land in the first file.
    dir_.write("Both/ABC", "upper");
    dir_.write("Both/abc", "lower");
    // In byte order "Abc" (0x41 first) comes before "aBC" (0x61 first), so a lookup of ABC must
    // give "Abc", although "aBC" was created first.
    dir_.write("Multi/aBC", "");
    dir_.write("Multi/Abc", "");
    // "MAil" sorts before "mail" (0x4D against 0x6D), so taking the lowest folded name without
    // asking whether it is a directory would stop C:\PICK\MAIL\X at this file.
    dir_.write("Pick/MAil", "a file that sorts before the directory");
    dir_.write("Pick/mail/X", "");
    dir_.write("Plain.txt", "");
    // 0xC4 and 0xE4 differ by 0x20, as an upper- and lower-case ASCII letter do; folding by that
    // bit alone would wrongly match them.
    dir_.write("High/\xC4.TXT", "");
    dir_.write("Host/Two Words.txt", "");
    drives_.map('C', root());
    drives_.map('A', root() + "/Host");
    drives_.map('z', root() + "/Both");
    // Mapping a directory that does not exist raises nothing here; the failure comes with the
    // lookup, as 76 for M:\X.
    drives_.map('M', root() + "/missing");
  }

  std::string root() const { return dir_.path().string(); }
  LocatedPath locate(std::string_view dosPath) { return locateDosPath(fs_, drives_, dosPath); }

  TempDir dir_;
  FaultyFileSystem fs_;  // counts the lookups the resolver makes
  DriveTable drives_;
};

TEST_F(DosPathTest, ResolvesNamesExactlyFirstThenIgnoringCase) {
  struct Case {
    const char* name;
    const char* dosPath;
    // Compared as text, so a ".." stays in the expected path ("Host/Mail/../PARMS.KV") instead of
    // being folded away.
    const char* hostPath;  // below the root
    bool exists;
  };
  const Case cases[] = {
      {"exact names", "C:\\Host\\PARMS.KV", "Host/PARMS.KV", true},
      {"case folded on every level", "C:\\HOST\\MAIL\\KV12.MSG", "Host/Mail/kv12.msg", true},
      {"forward slashes", "C:/host/mail/KV12.MSG", "Host/Mail/kv12.msg", true},
      {"lower-case drive letter", "c:\\host\\parms.kv", "Host/PARMS.KV", true},
      {"drive without a separator", "C:HOST\\PARMS.KV", "Host/PARMS.KV", true},
      {"empty components skipped", "C:\\\\HOST\\\\\\PARMS.KV", "Host/PARMS.KV", true},
      {"dot-dot on the way", "C:\\HOST\\MAIL\\..\\PARMS.KV", "Host/Mail/../PARMS.KV", true},
      {"missing file keeps its given name", "C:\\HOST\\MAIL\\New.Msg", "Host/Mail/New.Msg", false},
      {"exact lower wins over upper", "C:\\BOTH\\abc", "Both/abc", true},
      {"exact upper wins over lower", "C:\\BOTH\\ABC", "Both/ABC", true},
      {"no exact name: lowest folded name", "C:\\BOTH\\Abc", "Both/ABC", true},
      {"lowest of several folded names", "C:\\MULTI\\ABC", "Multi/Abc", true},
      {"a directory is taken on the way", "C:\\PICK\\MAIL\\X", "Pick/mail/X", true},
      {"bytes above 127 are not folded", "C:\\HIGH\\\xE4.TXT", "High/\xE4.TXT", false},
      {"a blank inside a name", "C:\\HOST\\TWO WORDS.TXT", "Host/Two Words.txt", true},
      {"blanks around a name are kept", "C:\\HOST\\ X ", "Host/ X ", false},
      {"byte 127 is allowed", "C:\\HOST\\A\x7F", "Host/A\x7F", false},
      {"drive A, the first letter", "A:\\PARMS.KV", "Host/PARMS.KV", true},
      {"drive z, the last letter, lower case", "z:ABC", "Both/ABC", true},
      {"dot-dot back to the drive's root", "C:\\HOST\\..\\PLAIN.TXT", "Host/../Plain.txt", true},
  };
  for (const auto& c : cases) {
    // A failure is caught per case, so it is reported under the case's name and the remaining
    // cases still run.
    try {
      const LocatedPath located = locate(c.dosPath);
      EXPECT_EQ(located.hostPath, root() + "/" + c.hostPath) << c.name;
      EXPECT_EQ(located.exists, c.exists) << c.name;
      // Shows that `status` was really filled in: the zero mode it starts with is not that of a
      // regular file.
      EXPECT_TRUE(!c.exists || S_ISREG(located.status.st_mode)) << c.name;
    } catch (const Failure& f) {
      ADD_FAILURE() << c.name << ": failure " << f.number();
    }
  }
}

TEST_F(DosPathTest, RejectsBadPaths) {
  struct Case {
    const char* name;
    // A std::string, not a char pointer, because one case holds a NUL byte: its 6 bytes would
    // otherwise end after "C:\A", which is a valid name for a new file.
    std::string dosPath;
    // The raised number: 52 is kBadFileNumber, 64 kBadFileName, 68 kDeviceUnavailable and 76
    // kPathNotFound.
    int failure;
  };
  // Some cases would reach a real file if the rule were dropped: A:..\Plain.txt exists one level
  // above drive A's directory, and C:\HOST\..\..\HOST\PARMS.KV fails at its second "..", whatever
  // follows. The bytes next to A and Z, "@" and "[", are bad names (64), not unmapped drives (68).
  const Case cases[] = {
      {"empty path", "", 52},
      {"drive alone", "C:", 52},
      {"root alone", "\\", 52},
      {"ends in a separator", "C:\\HOST\\", 52},
      {"unmapped drive", "Q:\\X", 68},
      {"unmapped drive, relative form", "q:X", 68},
      {"asterisk", "C:\\HOST\\A*B", 64},
      {"question mark", "C:\\HOST\\A?", 64},
      {"less than", "C:\\<X", 64},
      {"greater than", "C:\\X>", 64},
      {"bar", "C:\\A|B", 64},
      {"double quote", "C:\\\"X\"", 64},
      {"control byte", "C:\\A\x01", 64},
      {"byte 31 next to a blank", "C:\\A \x1F", 64},
      {"asterisk next to a blank", "C:\\HOST\\TWO *", 64},
      {"double quote after a blank", "C:\\ \"", 64},
      {"drive letter before A", "@:\\X", 64},
      {"drive letter after Z", "[:\\X", 64},
      {"dot-dot above the drive's root", "C:\\..\\X", 76},
      {"dot-dot above the root after a name", "C:\\HOST\\..\\..\\HOST\\PARMS.KV", 76},
      {"dot-dot above the root, relative form", "A:..\\Plain.txt", 76},
      {"tab", "C:\\A\tB", 64},
      {"NUL byte", std::string("C:\\A\0B", 6), 64},
      {"colon inside", "C:\\HO:ST\\X", 64},
      {"colon after a digit", "1:\\X", 64},
      {"missing directory", "C:\\NOPE\\X", 76},
      {"missing directory deeper", "C:\\HOST\\NOPE\\DEEPER\\X", 76},
      {"file on the way", "C:\\PLAIN.TXT\\X", 76},
      {"drive mapped to a missing directory", "M:\\X", 76},
  };
  for (const auto& c : cases) {
    try {
      const LocatedPath located = locate(c.dosPath);
      // Reached when nothing was raised, which is itself the error here.
      ADD_FAILURE() << c.name << ": resolved to " << located.hostPath;
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.failure) << c.name;
    }
  }
}

TEST_F(DosPathTest, LeadingSeparatorStartsAtTheRoot) {
  // The absolute host path is rewritten with DOS separators and no drive letter, so its leading
  // "\" has to start the lookup at "/" and not at a mapped drive.
  std::string dosRoot = root();
  for (char& c : dosRoot) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(locate(dosRoot + "\\HOST\\PARMS.KV").hostPath, root() + "/Host/PARMS.KV");
}

TEST_F(DosPathTest, PathWithoutDriveIsRelativeToTheCurrentDirectory) {
  ScopedCurrentDir here(dir_.path());
  // The result stays relative, with neither "./" nor the current directory put in front;
  // shownHostPath relies on this when it adds the directory itself.
  EXPECT_EQ(locate("HOST\\PARMS.KV").hostPath, "Host/PARMS.KV");
  EXPECT_EQ(locate("STOP.OUT").hostPath, "STOP.OUT");
  EXPECT_EQ(locate("plain.TXT").hostPath, "Plain.txt");
}

TEST_F(DosPathTest, ExistingExactPathTakesOneStatAndNoListing) {
  const LocatedPath located = locate("C:\\Host\\Mail\\kv12.msg");
  EXPECT_TRUE(located.exists);
  EXPECT_EQ(fs_.count(FileOp::stat), 1);
  EXPECT_EQ(fs_.count(FileOp::listDirectory), 0);
}

TEST_F(DosPathTest, ListsOnlyWhereTheExactNameIsMissing) {
  // The exact path misses, then Host and Mail are found as written without a listing; Mail alone
  // is listed, to find kv12.msg.
  locate("C:\\Host\\Mail\\KV12.MSG");  // only the last name differs
  EXPECT_EQ(fs_.count(FileOp::listDirectory), 1);
}

// A lookup call that fails fails the lookup with the failure its error maps to; EPERM, which the
// calls give as -1, is no success and no missing name.
TEST_F(DosPathTest, AFailingLookupCallRaisesTheFailureOfItsError) {
  struct Case {
    const char* name;
    FileOp call;
    // Which call of that kind fails, counted from 1. For stat, 1 is the whole path, 2 Host, 3
    // Mail, 4 KV12.MSG as written and 5 the listed kv12.msg.
    int nth;
  };
  // C:\Host\Mail\KV12.MSG: the exact path (missing), then Host, Mail and KV12.MSG one by one,
  // the listing of Mail and the name found in it.
  const Case cases[] = {
      {"the exact path", FileOp::stat, 1},      {"a folder on the way", FileOp::stat, 3},
      {"the name as written", FileOp::stat, 4}, {"the listing", FileOp::listDirectory, 1},
      {"the name listed", FileOp::stat, 5},
  };
  // A run without faults first confirms the five stats that the table counts on; with another
  // number, `nth` would point at other calls, so the test stops here.
  ASSERT_TRUE(locate("C:\\Host\\Mail\\KV12.MSG").exists);
  ASSERT_EQ(fs_.count(FileOp::stat), 5);
  for (const auto& c : cases) {
    for (const int error : {EPERM, EIO}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(error));
      fs_.failCall(c.call, error, c.nth);
      EXPECT_FAILURE(locate("C:\\Host\\Mail\\KV12.MSG"), failureForError(error));
      // Cleared before the next round, so that a lookup meets just the fault set for it.
      fs_.clearFaults();
    }
  }
}

TEST_F(DosPathTest, ExactHostPathTakesEveryNameAsWrittenWithoutLookingAtTheFiles) {
  // HOST and MAIL do not exist in this spelling, yet they are kept, as no directory is consulted.
  // Empty components go even at the front: \\SRV\KV\X gives "/SRV/KV/X" with one leading
  // separator.
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\HOST\\MAIL\\KV12.MSG", root() + "/HOST/MAIL/KV12.MSG"},
      {"c:host/mail\\\\kv12.msg", root() + "/host/mail/kv12.msg"},
      {"C:\\Host\\..\\Plain.txt", root() + "/Host/../Plain.txt"},
      {"MAIL\\KV12.MSG", "MAIL/KV12.MSG"},
      {"STOP.OUT", "STOP.OUT"},
      {"\\\\SRV\\KV\\X", "/SRV/KV/X"},
  };
  for (const auto& [dosPath, hostPath] : cases) {
    EXPECT_EQ(exactHostPath(drives_, dosPath), hostPath) << dosPath;
  }
  const std::pair<const char*, int> bad[] = {
      {"", 52}, {"C:", 52}, {"C:\\HOST\\", 52}, {"Q:\\X", 68}, {"C:\\A*B", 64}, {"C:\\A:B", 64},
  };
  for (const auto& [dosPath, number] : bad) {
    try {
      // The failure is recorded once its whole message is built, so when exactHostPath raises
      // inside the message nothing is recorded and control goes to the catch.
      ADD_FAILURE() << dosPath << ": gave " << exactHostPath(drives_, dosPath);
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), number) << dosPath;
    }
  }
  EXPECT_EQ(fs_.count(FileOp::stat), 0);
  EXPECT_EQ(fs_.count(FileOp::listDirectory), 0);
}

// What exactHostPath-like resolution gives for a path: the host path, or the failure number.
template <typename Resolve>
std::string outcome(Resolve&& resolve) {
  try {
    // The result is held by value, so the cache's string, valid until its next call, is copied in
    // time.
    return resolve();
  } catch (const Failure& f) {
    return "failure " + std::to_string(f.number());
  }
}

TEST_F(DosPathTest, ExactPathCacheGivesWhatExactHostPathGivesInAnyOrder) {
  // Repeats, names that are not plain after a kept directory, failures, and more directories
  // than the cache keeps, so that kept ones are replaced and found again.
  const char* const paths[] = {
      "C:\\HOST\\MAIL\\KV12.MSG",
      "C:\\HOST\\MAIL\\KV13.MSG",
      "MSGINDEX.KV",
      "C:\\HOST\\MAIL\\KV14.MSG",
      "STOP.OUT",
      "C:\\HOST\\MAIL\\.",
      "C:\\HOST\\MAIL\\..",
      "C:\\HOST\\MAIL\\A*B",
      "C:\\HOST\\MAIL\\A:B",
      "C:\\HOST\\MAIL\\",
      "C:\\HOST\\MAIL\\\x01X",
      "c:host/mail\\\\kv12.msg",
      "C:\\HOST\\..\\..\\X",
      "C:\\..\\X",
      "C:\\Plain.txt",
      "C:\\..",
      "C:\\HOST\\..\\Plain.txt",
      "C:\\HOST\\..\\Other",
      "C:X",
      "C:",
      "Q:\\X",
      "\\\\SRV\\KV\\X",
      "\\\\SRV\\KV\\Y",
      "A:\\ONE\\X",
      "A:\\TWO\\X",
      "A:\\THREE\\X",
      "Z:\\FOUR\\X",
      "C:\\HOST\\MAIL\\KV15.MSG",
      "A:\\ONE\\Y",
      "MAIL\\KV12.MSG",
      "MAIL\\KV13.MSG",
      "MSGINDEX.KV",
      "",
  };
  ExactPathCache cache;
  for (int round = 0; round < 2; ++round) {
    for (const char* dosPath : paths) {
      EXPECT_EQ(outcome([&] { return cache.hostPath(drives_, dosPath); }),
                outcome([&] { return exactHostPath(drives_, dosPath); }))
          << dosPath;
    }
  }
  EXPECT_EQ(fs_.count(FileOp::stat), 0);
}

// The directory a drive letter maps to, or nothing.
std::optional<std::string> mapped(const DriveTable& drives, char drive) {
  const std::string* root = drives.rootFor(drive);
  // Null becomes nullopt, so an unmapped drive can be compared or tested without dereferencing a
  // null pointer.
  if (root == nullptr) return std::nullopt;
  return *root;
}

TEST(DriveTable, MapsLettersOfEitherCase) {
  DriveTable drives;
  EXPECT_FALSE(mapped(drives, 'C'));
  drives.map('c', "/srv/kv/");
  // The trailing separator is dropped, so that appending "/" and a name does not double it.
  EXPECT_EQ(mapped(drives, 'C'), "/srv/kv");
  EXPECT_EQ(mapped(drives, 'c'), "/srv/kv");
  EXPECT_EQ(drives.rootFor('E'), nullptr);
  drives.map('D', "/");
  // The root keeps its one separator: without it the directory would be empty, which means
  // unmapped.
  EXPECT_EQ(mapped(drives, 'd'), "/");
  drives.map('C', "");
  EXPECT_FALSE(mapped(drives, 'C'));
  EXPECT_FALSE(mapped(drives, '1'));
  // The letters at both ends of the range, and the bytes just outside it.
  drives.map('a', "/srv/a");
  drives.map('Z', "/srv/z");
  // "@" and "[" lie just outside A to Z, "`" and "{" just outside a to z. Mapping the first two
  // must leave no trace, as a letter's place in the 26 entries does not exist for them.
  drives.map('@', "/srv/at");
  drives.map('[', "/srv/bracket");
  EXPECT_EQ(mapped(drives, 'A'), "/srv/a");
  EXPECT_EQ(mapped(drives, 'z'), "/srv/z");
  for (const char notADrive : {'@', '[', '`', '{'}) EXPECT_FALSE(mapped(drives, notADrive));
}

TEST(DriveTable, ReadsTheDriveVariables) {
  ::setenv("JARVOK_DRIVE_K", "/srv/k", 1);
  ::setenv("JARVOK_DRIVE_L", "", 1);
  ::setenv("JARVOK_DRIVE_A", "/srv/a", 1);
  ::setenv("JARVOK_DRIVE_Z", "/srv/z", 1);
  // The table holds strings of its own, so the variables can be removed before the checks and do
  // not reach later tests in this process.
  const DriveTable drives = DriveTable::fromEnvironment();
  for (const char* name :
       {"JARVOK_DRIVE_K", "JARVOK_DRIVE_L", "JARVOK_DRIVE_A", "JARVOK_DRIVE_Z"}) {
    ::unsetenv(name);
  }
  EXPECT_EQ(mapped(drives, 'K'), "/srv/k");
  EXPECT_FALSE(mapped(drives, 'L'));
  EXPECT_EQ(mapped(drives, 'A'), "/srv/a");
  EXPECT_EQ(mapped(drives, 'z'), "/srv/z");
  // Holds as long as the environment the tests are started in does not set JARVOK_DRIVE_B.
  EXPECT_FALSE(mapped(drives, 'B'));
}

TEST(DosPath, SameNameIgnoringCaseFoldsAsciiLettersOnly) {
  EXPECT_TRUE(sameNameIgnoringCase("Kv12.Msg", "KV12.MSG"));
  // A name that is a prefix of the other is not equal to it.
  EXPECT_FALSE(sameNameIgnoringCase("KV12.MSG", "KV12.MS"));
  EXPECT_FALSE(sameNameIgnoringCase("\xC4", "\xE4"));
  EXPECT_FALSE(sameNameIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit only
}

}  // namespace
}  // namespace jarvok::platform
