// Rotation under load in a scratch directory: eight writer processes of 1000 records each with three
// rotations, writer threads sharing one process, as in the multi-threaded file system, and short rounds
// for a fixed stretch of time beside processes that keep every processor busy, so that writers are
// preempted at any point of a rotation.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Processes that spin until they are killed, one per processor this process may run on (at most four).
class CpuLoad {
 public:
  CpuLoad() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int usable = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    int n = std::clamp(usable, 1, 4);
    for (int i = 0; i < n; ++i) {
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

// Rounds follow each other for kStressTime, and at least kLeastRounds run however slow the machine is: a
// fast machine runs more rounds than a slow one, and a slow one preempts the writers more often in each.
constexpr auto kStressTime = std::chrono::seconds(20);
constexpr int kLeastRounds = 5;

TEST_F(ConcurrentRotation, ManyRoundsBesideACpuBoundLoad) {
  CpuLoad load;
  const auto until = std::chrono::steady_clock::now() + kStressTime;
  int round = 0;
  for (; !HasFailure() && (round < kLeastRounds || std::chrono::steady_clock::now() < until); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dir = path(std::to_string(round));
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    audit_test::check_rotation_under_load(dir, {.processes = 2, .threads = 4, .records = 10, .rotations = 6});
    std::filesystem::remove_all(dir);
  }
  RecordProperty("rounds", round);
}

}  // namespace
