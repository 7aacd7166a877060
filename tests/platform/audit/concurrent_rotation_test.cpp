// Rotation under load in a scratch directory: eight writer processes of 1000 records each with three
// rotations, writer threads sharing one process, as in the multi-threaded file system, and many short
// rounds beside processes that keep every processor busy, so that writers are preempted at any point
// of a rotation.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "audit_fixture.h"
#include "rotation_scenario.h"

namespace {

class ConcurrentRotation : public audit_test::ScratchDir {};

TEST_F(ConcurrentRotation, EveryRecordLandsOnceWhole) {
  audit_test::check_rotation_under_load(dir_, {.processes = 8, .threads = 1, .records = 1000, .rotations = 3});
}

TEST_F(ConcurrentRotation, ThreadsOfOneProcessExcludeEachOther) {
  audit_test::check_rotation_under_load(dir_, {.processes = 2, .threads = 4, .records = 500, .rotations = 2});
}

// Processes that spin until they are killed, one per processor (at most four).
class CpuLoad {
 public:
  CpuLoad() {
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 0; i < n; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
        std::_Exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuLoad() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  CpuLoad(const CpuLoad &) = delete;
  CpuLoad &operator=(const CpuLoad &) = delete;

 private:
  std::vector<pid_t> pids_;
};

TEST_F(ConcurrentRotation, ManyRoundsBesideACpuBoundLoad) {
  CpuLoad load;
  for (int round = 0; round < 50 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dir = path(std::to_string(round));
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    audit_test::check_rotation_under_load(dir, {.processes = 2, .threads = 4, .records = 10, .rotations = 6});
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
