/*
 * Pins the mapping from errno to failure number, and checks that a raised failure keeps both that
 * number and the errno behind it.
 */
#include "platform/system_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/failure.hpp"

namespace jarvok::platform {
namespace {

TEST(SystemError, FailureForErrorMapsEachError) {
  struct Case {
    const char* name;
    int error;
    int expected;
  };
  // The expected numbers are written out instead of using the failure constants, so a changed
  // constant fails here too. EINVAL, EXDEV and EBADF have no case in the switch and fall to its
  // default, 57.
  const Case cases[] = {
      {"ENOENT", ENOENT, 53},
      {"ENOTDIR", ENOTDIR, 76},
      {"EACCES", EACCES, 75},
      {"EPERM", EPERM, 75},
      {"EROFS", EROFS, 75},
      {"EISDIR", EISDIR, 75},
      {"EAGAIN", EAGAIN, 70},
      {"EWOULDBLOCK", EWOULDBLOCK, 70},
      {"ETXTBSY", ETXTBSY, 70},
      {"EBUSY", EBUSY, 70},
      {"ENOSPC", ENOSPC, 61},
      {"EDQUOT", EDQUOT, 61},
      {"EIO", EIO, 57},
      {"EMFILE", EMFILE, 67},
      {"ENFILE", ENFILE, 67},
      {"ENAMETOOLONG", ENAMETOOLONG, 64},
      {"ELOOP", ELOOP, 64},
      {"EINVAL (not listed)", EINVAL, 57},
      {"EXDEV (not listed)", EXDEV, 57},
      {"EBADF (not listed)", EBADF, 57},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureForError(c.error), c.expected) << c.name;
  }
}

TEST(SystemError, TheRaisedFailureCarriesTheSystemError) {
  for (const int error : {ENOENT, ENOSPC, EACCES}) {
    try {
      raiseSystemError(-error);
      ADD_FAILURE() << "nothing raised for " << error;
    } catch (const Failure& raised) {
      EXPECT_EQ(raised.number(), failureForError(error));
      EXPECT_EQ(raised.systemError(), error);
    }
  }
  // A failure made from a number alone reports 0, which stands for no system error.
  EXPECT_EQ(Failure(failure::kInputPastEnd).systemError(), 0);
}

}  // namespace
}  // namespace jarvok::platform
