// libdorn off a dornfs mount: what the calls answer there, and the fault injection that tests of
// the retention services use.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dorn.h"

namespace {

// One control request: a header followed by a single get-immutable record, passed to dorn_fcntl as
// one buffer.
struct Request {
  dornFcntlHeader_t header;
  dornGetImmutable_t record;
};

Request get_immutable_request() {
  Request r;
  // Zeroing first also clears padding, so the byte-wise memcmp in the first test compares only
  // what the call could have written.
  memset(&r, 0, sizeof r);
  r.header.totalLength = DORN_FCNTL_REQUEST_LENGTH;
  r.header.fcntlVersion = DORN_FCNTL_VERSION;
  r.record.structLen = DORN_FCNTL_RECORD_LENGTH;
  r.record.structType = DORN_REQ_GET_IMMUTABLE;
  return r;
}

class LibdornOffMount : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/libdorn_test.XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_NE(fd_, -1);
    // Unlinking at once leaves an open file with no name, so TearDown's close is the only cleanup
    // needed.
    unlink(name);
  }
  void TearDown() override { close(fd_); }
  int fd_ = -1;
};

TEST_F(LibdornOffMount, ControlCallFailsWithTheIoctlErrnoAndLeavesTheRequest) {
  Request r = get_immutable_request();
  // A byte copy taken before the call, so the test can show the failed call wrote nothing into the
  // request.
  Request before = r;
  errno = 0;
  EXPECT_EQ(dorn_fcntl(fd_, &r), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);
}

TEST_F(LibdornOffMount, InodeScanIsRefused) {
  errno = 0;
  EXPECT_EQ(dorn_get_fssnaphandle_by_path("/tmp"), nullptr);
  EXPECT_EQ(errno, EOPNOTSUPP);
  errno = 0;
  EXPECT_EQ(dorn_get_fssnaphandle_by_path("/tmp/no/such/path"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(dorn_open_inodescan(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// Runs `calls` control calls in a fresh child with the given environment and returns the errno of
// each call ("exit N" when the child ended instead).
std::vector<std::string> calls_under_faults(int fd, const std::vector<std::pair<const char *, const char *>> &env,
                                            int calls) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {"pipe failed"};
  // Each run gets its own child, because an exit fault ends the calling process and setenv must
  // not reach the test process or later cases.
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    for (auto &[name, value] : env) setenv(name, value, 1);
    for (int i = 0; i < calls; ++i) {
      Request r = get_immutable_request();
      errno = 0;
      dorn_fcntl(fd, &r);
      unsigned char e = static_cast<unsigned char>(errno);
      if (write(pipefd[1], &e, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  // The parent drops its write end so read returns 0 once the child exits, instead of blocking
  // forever.
  close(pipefd[1]);
  std::vector<std::string> seen;
  unsigned char e;
  while (read(pipefd[0], &e, 1) == 1) seen.push_back(strerrorname_np(e));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only nonzero exits are recorded; with DORN_FAULT_FCNTL_EXIT_AT=3 the child writes two bytes
  // and then ends, giving ENOTTY, ENOTTY, "exit 99".
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) seen.push_back("exit " + std::to_string(WEXITSTATUS(status)));
  return seen;
}

TEST_F(LibdornOffMount, FaultInjectionFailsOrEndsTheNthCall) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> env;
    std::vector<std::string> expected;
  };
  // Without faults every call fails with ENOTTY off a mount, and a non-numeric count such as "two"
  // is expected to inject nothing.
  const Case cases[] = {
      {{}, {"ENOTTY", "ENOTTY", "ENOTTY"}},
      {{{"DORN_FAULT_FCNTL_FAIL_AT", "2"}}, {"ENOTTY", "EIO", "ENOTTY"}},
      {{{"DORN_FAULT_FCNTL_FAIL_AT", "1"}, {"DORN_FAULT_FCNTL_ERRNO", "28"}}, {"ENOSPC", "ENOTTY", "ENOTTY"}},
      {{{"DORN_FAULT_FCNTL_EXIT_AT", "3"}}, {"ENOTTY", "ENOTTY", "exit 99"}},
      {{{"DORN_FAULT_FCNTL_FAIL_AT", "two"}}, {"ENOTTY", "ENOTTY", "ENOTTY"}},
  };
  for (const Case &c : cases) {
    // The failure message names only the first variable of a case.
    EXPECT_EQ(calls_under_faults(fd_, c.env, 3), c.expected)
        << (c.env.empty() ? "no faults" : std::string(c.env[0].first) + "=" + c.env[0].second);
  }
}

}  // namespace
