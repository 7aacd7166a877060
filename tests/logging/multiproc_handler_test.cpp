// The multi-process file handler: several processes write one log with rollover; every record
// arrives whole and once, in each process's order, and the active file keeps its identity.
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "capture_handler.h"
#include "toolkit_fixture.h"

namespace {

using wvxtest::readLines;
using wvxtest::TempDir;

// At most 60 files means the backups are named shared1.log through shared59.log; 2000 records from
// each of 4 processes must fill many 40000-byte files.
constexpr int kProcesses = 4, kRecords = 2000, kMaxFiles = 60;

// Runs in a forked child with a toolkit of its own; _exit(2) gives the parent a status it can tell
// apart, and it skips the at-exit handlers copied from the test process.
void writeRecords(const std::string &properties) {
  if (!WvxOpenToolkit(properties.c_str())) _exit(2);
  WvxLogger app = WvxGetObject("app", nullptr);
  for (int n = 0; n < kRecords; ++n)
    WvxLogInfo(app, nullptr, 1, 1, "pid=%1$d n=%2$d", WVX_INT, static_cast<int>(getpid()), WVX_INT, n, WVX_END);
  WvxReleaseObject(app);
  WvxCloseToolkit();
}

TEST(MultiProcHandler, ProcessesShareOneLogThroughRollover) {
  TempDir dir;
  // The low bits of the test's pid keep keys apart between test runs, and the 0x5758 prefix keeps
  // this key apart from the other test's.
  const int semKey = 0x57580000 | (getpid() & 0xffff);
  const std::string log = dir / "shared.log";
  const std::string properties = dir / "mp.properties";
  wvxtest::writeFile(properties,
                     "app.className = wvx_basiclogger\n"
                     "app.listenerNames = mp\n"
                     "mp.className = wvx_multiproc_filehandler\n"
                     "mp.fileName = " +
                         log +
                         "\n"
                         "mp.maxFileSize = 40000\n"
                         "mp.maxFiles = " +
                         std::to_string(kMaxFiles) +
                         "\n"
                         "mp.MPFileSemKey = " +
                         std::to_string(semKey) + "\n");
  // The log exists before the children start, so its inode can be compared afterwards.
  wvxtest::writeFile(log, "");
  struct stat before;
  ASSERT_EQ(stat(log.c_str(), &before), 0);

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      writeRecords(properties);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The semaphore outlives the processes; flags of 0 only look it up, so -1 means the handler
  // never made it, and IPC_RMID removes it.
  int semId = semget(semKey, 1, 0);
  ASSERT_NE(semId, -1);
  semctl(semId, 0, IPC_RMID);

  struct stat after;
  ASSERT_EQ(stat(log.c_str(), &after), 0);
  // The same inode means rollover never put a new file in place of the active one.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Oldest backup first, the active file last: each process's records come in order, whole, once.
  std::map<int, int> next;
  int backups = 0, total = 0;
  for (int n = kMaxFiles - 1; n >= 0; --n) {
    std::string name = n == 0 ? log : dir / ("shared" + std::to_string(n) + ".log");
    if (!std::filesystem::exists(name)) continue;
    backups += n > 0;
    for (const std::string &line : readLines(name)) {
      int pid = 0, record = -1;
      // %*s skips the date and the time of the basic line, then the pid and the record number are
      // read.
      ASSERT_EQ(sscanf(line.c_str(), "%*s %*s pid=%d n=%d", &pid, &record), 2) << name << ": " << line;
      // A missing key in the map starts at 0, so each pid must run 0, 1, 2, ... with no gap and no
      // repeat across all the files.
      ASSERT_EQ(record, next[pid]++) << name << ": " << line;
      ++total;
    }
  }
  EXPECT_EQ(total, kProcesses * kRecords);
  EXPECT_EQ(next.size(), static_cast<size_t>(kProcesses));
  // At 40000 bytes a file, 8000 records must have rolled over more than five times.
  EXPECT_GT(backups, 5);
}

TEST(MultiProcHandler, FailedCopyKeepsTheActiveFile) {
  wvxtest::registerCaptureClass();
  TempDir dir;
  const int semKey = 0x575b0000 | (getpid() & 0xffff);
  const std::string log = dir / "shared.log";
  // The double slash matches the path exactly as the handler reports it.
  const std::string backup = dir.path() + "//shared1.log";
  // A directory that cannot be removed stands where the backup goes, so the copy cannot be made.
  std::filesystem::create_directory(dir / "shared1.log");
  // The file inside keeps the directory non-empty, so removing it fails with "Directory not
  // empty".
  wvxtest::writeFile(dir / "shared1.log/keep", "");
  {
    wvxtest::Toolkit toolkit(
        "sarvik.errorLogger.listenerNames = cap.err\n"
        "cap.err.className = test_capture\n"
        "app.className = wvx_basiclogger\n"
        "app.listenerNames = mp\n"
        "mp.className = wvx_multiproc_filehandler\n"
        "mp.fileName = " +
        log +
        "\n"
        "mp.maxFileSize = 100\n"
        "mp.maxFiles = 2\n"
        "mp.MPFileSemKey = " +
        std::to_string(semKey) + "\n");
    WvxLogger app = WvxGetObject("app", nullptr);
    wvxtest::captured().clear();
    testing::internal::CaptureStdout();
    for (int n = 0; n < 4; ++n) WvxLogInfo(app, nullptr, 1, 1, "record %1$d", WVX_INT, n, WVX_END);
    // Flushed so the console's output is in the capture before it ends.
    fflush(stdout);
    // Standard output also has the toolkit's messages from the default console.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nERR opening " + backup + " pre rollover\n"), std::string::npos) << out;
    // The system's error text comes first, then the handler's own warning.
    EXPECT_EQ(wvxtest::captured(),
              (std::vector<std::string>{
                  "cap.err|Directory not empty",
                  "cap.err|WVXMP0073W Could not write to the backup log file " + backup + " during log file rollover.",
              }));
    // Released inside the block so the toolkit closes at the brace, before the semaphore is
    // removed.
    WvxReleaseObject(app);
  }
  semctl(semget(semKey, 1, 0), 0, IPC_RMID);
  // All four records stay in the active file: the failed copy left it untruncated.
  EXPECT_EQ(readLines(log).size(), 4u);
}

}  // namespace
