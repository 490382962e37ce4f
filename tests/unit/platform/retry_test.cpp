/*
 * Feeds RetryInterrupted scripted answers and checks the result, the number of calls and, on
 * failure, the errno left behind.
 */
#include "platform/retry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

// Each case is the call's answers in turn, a negative value failing with its errno.
struct Answer {
  long Result;
  int Errno;
};

TEST(RetryInterruptedTest, RepeatsOnlyCallsCutShortBySignals) {
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    long want;
    int wantErrno;
    size_t wantCalls;
  };
  // Cases that end in an error carry a spare success after it: repeating after EIO would return 5
  // in two calls instead of -1 in one.
  const Case cases[] = {
      {"done at once", {{7, 0}}, 7, 0, 1},
      {"a zero result is done", {{0, 0}}, 0, 0, 1},
      {"interrupted twice, then done", {{-1, EINTR}, {-1, EINTR}, {12, 0}}, 12, 0, 3},
      {"another error ends it", {{-1, EIO}, {5, 0}}, -1, EIO, 1},
      {"interrupted, then another error", {{-1, EINTR}, {-1, ENOSPC}, {5, 0}}, -1, ENOSPC, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t calls = 0;
    errno = 0;
    const long got = platform::RetryInterrupted([&]() -> long {
      // at() throws if the call is repeated past the last answer.
      const Answer& a = c.answers.at(calls++);
      errno = a.Errno;
      return a.Result;
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(calls, c.wantCalls);
    if (c.want < 0) {
      EXPECT_EQ(errno, c.wantErrno);
    }
  }
}

}  // namespace
