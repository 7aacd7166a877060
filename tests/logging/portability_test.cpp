// Portability layer: statuses, names and paths, directory creation, and System V semaphores
// shared between processes.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "cm_utils.h"

namespace {

// A private directory removed with its content at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/wvx_cx_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The path is put in single quotes so the shell takes it as one word. Because the status goes
    // through EXPECT_EQ, a failed removal fails the test that owned the directory.
    std::string cmd = "rm -rf '" + path + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
  }
};

// Returns the permission bits plus the set-user-id, set-group-id and sticky bits (mask 07777).
// lstat does not follow a final symbolic link, so a link reports its own mode. A failed lstat
// counts as a test failure naming the path.
mode_t modeOf(const std::string &p) {
  struct stat st;
  EXPECT_EQ(0, lstat(p.c_str(), &st)) << p;
  return st.st_mode & 07777;
}

// A status keeps a flag character in its lowest byte and the errno value from bit 32 up. Success
// carries '-' and an error carries 'p'. For ENOENT, shifting the status right by 32 gives ENOENT
// back, and CxStatusGetErrno must agree with that shift.
TEST(CxStatus, CarriesFlagInLowByteAndErrnoInHighWord) {
  CxStatus ok = CxStatusSuccess();
  CxStatus bad = CxStatusError(ENOENT);
  EXPECT_TRUE(CxStatusIsSuccess(ok));
  EXPECT_EQ('-', ok & 0xFF);
  EXPECT_FALSE(CxStatusIsSuccess(bad));
  EXPECT_EQ('p', bad & 0xFF);
  EXPECT_EQ(ENOENT, static_cast<int>(bad >> 32));
  EXPECT_EQ(ENOENT, CxStatusGetErrno(bad));
}

// Backslashes become slashes, so "/a/b\\c" is stored as "/a/b/c" with length 6 and its last '/' at
// index 4, and the parent is the first four bytes "/a/b". A separator at index 0 gives an empty
// parent. A lastSep of -1 means there is no parent at all.
TEST(CxFilePath, RecordsLengthAndLastSeparator) {
  struct Case {
    const char *name;
    bool ok;
    const char *buf;
    int len, lastSep;
    const char *parent;  // NULL: no parent
  } cases[] = {
      {"/a/b\\c", true, "/a/b/c", 6, 4, "/a/b"},
      {"/top", true, "/top", 4, 0, ""},
      {"plain", true, "plain", 5, -1, nullptr},
  };
  for (const Case &c : cases) {
    CxFilePath p, parent;
    ASSERT_EQ(c.ok, CxInitFilePath(&p, c.name)) << c.name;
    EXPECT_STREQ(c.buf, p.buf);
    EXPECT_EQ(c.len, p.len);
    EXPECT_EQ(c.lastSep, p.lastSep);
    if (c.parent == nullptr) {
      EXPECT_FALSE(CxFilePathParent(&p, &parent));
    } else {
      ASSERT_TRUE(CxFilePathParent(&p, &parent));
      EXPECT_STREQ(c.parent, parent.buf);
    }
  }
  CxFilePath p;
  // A name of exactly CX_MAX_PATH characters leaves no room for the terminating byte, so init
  // refuses it and marks the path invalid with len -1.
  std::string longName(CX_MAX_PATH, 'x');
  EXPECT_FALSE(CxInitFilePath(&p, longName.c_str()));
  EXPECT_EQ(-1, p.len);
  EXPECT_FALSE(CxInitFilePath(&p, nullptr));
  // After a refused null name the path is still invalid, and the directory query on it answers
  // EINVAL.
  EXPECT_EQ(EINVAL, CxFilePathIsDir(&p));
}

TEST(CxFile, NamesOfMaxPathOrMoreAreRefusedNotCut) {
  TempDir dir;
  std::string fits = dir.path + "/";
  // Pads with 'n' to CX_MAX_PATH - 1 characters, the longest name that fits with its terminating
  // byte. The 18-character directory plus '/' gives size 19, so CX_MAX_PATH - 20 bytes are added.
  fits += std::string(CX_MAX_PATH - 1 - fits.size(), 'n');
  CxFile f;
  ASSERT_TRUE(CxStatusIsSuccess(CxFileOpen(&f, fits.c_str(), O_CREAT | O_RDWR)));
  EXPECT_EQ(0600, modeOf(fits) & 0777);
  EXPECT_TRUE(CxStatusIsSuccess(CxFileClose(&f)));
  // The first close resets the descriptor to -1; the second close at the end of the next test
  // fails on that state.
  EXPECT_EQ(-1, f.fd);

  // One byte more reaches CX_MAX_PATH and is refused with ENAMETOOLONG rather than cut to fit,
  // leaving fd at -1. Removal under the same name is refused the same way.
  CxStatus st = CxFileOpen(&f, (fits + "x").c_str(), O_CREAT | O_RDWR);
  EXPECT_FALSE(CxStatusIsSuccess(st));
  EXPECT_EQ(ENAMETOOLONG, CxStatusGetErrno(st));
  EXPECT_EQ(-1, f.fd);
  EXPECT_EQ(ENAMETOOLONG, CxStatusGetErrno(CxFileNameRemove((fits + "x").c_str())));
}

TEST(CxFile, TruncateEmptiesAndSeekReportsReturnToStart) {
  TempDir dir;
  std::string name = dir.path + "\\log";  // localised to '/'
  CxFile f;
  ASSERT_TRUE(CxStatusIsSuccess(CxFileOpen(&f, name.c_str(), O_CREAT | O_RDWR)));
  ssize_t n = 0;
  ASSERT_TRUE(CxStatusIsSuccess(CxFileWrite(&f, "hello", 5, &n)));
  EXPECT_EQ(5, n);
  int64_t size = -1;
  ASSERT_TRUE(CxStatusIsSuccess(CxFileGetSize(&f, &size)));
  EXPECT_EQ(5, size);
  EXPECT_FALSE(CxStatusIsSuccess(CxFileSeek(&f, 2, SEEK_SET)));  // success means offset 0
  // Going back to offset 0 lets the read return all 5 written bytes, though buf has room for 8.
  EXPECT_TRUE(CxStatusIsSuccess(CxFileSeek(&f, 0, SEEK_SET)));
  char buf[8];
  ASSERT_TRUE(CxStatusIsSuccess(CxFileRead(&f, buf, sizeof buf, &n)));
  EXPECT_EQ(5, n);
  ASSERT_TRUE(CxStatusIsSuccess(CxFileTrunc(&f)));
  ASSERT_TRUE(CxStatusIsSuccess(CxFileGetSize(&f, &size)));
  EXPECT_EQ(0, size);
  EXPECT_TRUE(CxStatusIsSuccess(CxFileClose(&f)));
  EXPECT_FALSE(CxStatusIsSuccess(CxFileClose(&f)));
}

TEST(CxFilePathMkdirs, CreatesMissingParentsWithModeAndLeavesExistingAlone) {
  TempDir dir;
  mode_t oldMask = umask(077);  // the mode given must win over the creation mask
  std::string deep = dir.path + "/p/q";
  CxFilePath p;
  ASSERT_TRUE(CxInitFilePath(&p, deep.c_str()));
  // Both missing levels, p and p/q, are created. The result is 0 or an errno value, as the ENOTDIR
  // checks below show. Each directory must get exactly 0751 even under umask 077, which would
  // otherwise cut it to 0751 & ~077 = 0700.
  EXPECT_EQ(0, CxFilePathMkdirs(&p, 0751));
  EXPECT_EQ(0751u, modeOf(dir.path + "/p"));
  EXPECT_EQ(0751u, modeOf(deep));

  // An existing directory, reached directly or through a link, keeps its mode.
  std::string mine = dir.path + "/mine";
  // mine starts at 0700. Asking for 0777 on it, directly and through the link, must succeed and
  // change nothing.
  ASSERT_EQ(0, mkdir(mine.c_str(), 0700));
  std::string link = dir.path + "/link";
  ASSERT_EQ(0, symlink(mine.c_str(), link.c_str()));
  for (const std::string &name : {mine, link}) {
    ASSERT_TRUE(CxInitFilePath(&p, name.c_str()));
    EXPECT_EQ(0, CxFilePathMkdirs(&p, 0777)) << name;
  }
  EXPECT_EQ(0700u, modeOf(mine));

  std::string file = dir.path + "/file";
  // A regular file: asking for it, or for a path below it, as a directory gives ENOTDIR.
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  ASSERT_TRUE(CxInitFilePath(&p, file.c_str()));
  EXPECT_EQ(ENOTDIR, CxFilePathMkdirs(&p, 0755));
  ASSERT_TRUE(CxInitFilePath(&p, (file + "/below").c_str()));
  EXPECT_EQ(ENOTDIR, CxFilePathMkdirs(&p, 0755));
  umask(oldMask);
}

// ------------------------------------------------------------------------------------------
// Semaphores between processes.

// A semaphore set of a key private to this test, removed at the end.
struct SemKey {
  // A fixed upper half plus the low 16 bits of the process id, so test processes whose ids differ
  // in those bits use different sets.
  key_t key = static_cast<key_t>(0x57560000 | (getpid() & 0xFFFF));
  ~SemKey() {
    // semget with flags 0 only looks up an existing set; when there is none, id is negative and
    // nothing is removed.
    int id = semget(key, 1, 0);
    if (id >= 0) semctl(id, 0, IPC_RMID);
  }
};

double secondsSince(const timespec &t0) {
  timespec t1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  // The nanosecond difference may be negative and the seconds difference makes up for it. From 1.9
  // s to 2.1 s this gives 1 + (-0.8e9)/1e9 = 0.2.
  return (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
}

// Runs `body` in a child process and returns its exit status.
template <class F>
int inChild(F body) {
  pid_t pid = fork();
  // The child leaves through _exit, so the parent's atexit handlers and buffered stdio output are
  // not run again in the child.
  if (pid == 0) _exit(body());
  int ws = 0;
  EXPECT_EQ(pid, waitpid(pid, &ws, 0));
  // A child killed by a signal is reported as 128 plus the signal number, so it differs from the 0
  // to 2 codes the bodies return.
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

TEST(CxSem, NewSetDoesNotStallItsSecondUser) {
  SemKey k;
  CxSem sem;
  ASSERT_TRUE(CxStatusIsSuccess(CxSemOpen(&sem, k.key)));
  struct semid_ds ds;
  // A new set must be open to its owner only (0600) and start at 1, unlocked.
  ASSERT_EQ(0, semctl(sem, 0, IPC_STAT, &ds));
  EXPECT_EQ(0600u, ds.sem_perm.mode & 0777);
  EXPECT_EQ(1, semctl(sem, 0, GETVAL));

  timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int rc = inChild([&] {
    CxSem other;
    // The child must get the very same id for the key, then lock and unlock it; codes 1 and 2 tell
    // which step failed.
    if (!CxStatusIsSuccess(CxSemOpen(&other, k.key)) || other != sem) return 1;
    if (!CxStatusIsSuccess(CxSemLock(other)) || !CxStatusIsSuccess(CxSemUnlock(other))) return 2;
    return 0;
  });
  EXPECT_EQ(0, rc);
  EXPECT_LT(secondsSince(t0), 0.9);  // no one-second poll for a start-up already finished
  EXPECT_TRUE(CxStatusIsSuccess(CxSemClose(&sem)));
  EXPECT_EQ(-1, sem);
}

TEST(CxSem, HolderKilledWithSigkillDoesNotBlockOthers) {
  SemKey k;
  CxSem sem;
  ASSERT_TRUE(CxStatusIsSuccess(CxSemOpen(&sem, k.key)));
  int ready[2];
  // The pipe makes the parent wait until the child holds the lock, so the GETVAL check sees 0
  // rather than racing the child's lock.
  ASSERT_EQ(0, pipe(ready));
  pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    CxSem s;
    if (!CxStatusIsSuccess(CxSemOpen(&s, k.key)) || !CxStatusIsSuccess(CxSemLock(s))) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();  // holds the lock until killed
    _exit(0);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  close(ready[0]);
  EXPECT_EQ(0, semctl(sem, 0, GETVAL));  // held
  // SIGKILL cannot be caught, so the child never unlocks itself. The value can return to 1 only
  // through the kernel undoing the child's operation at exit.
  ASSERT_EQ(0, kill(holder, SIGKILL));
  int ws;
  ASSERT_EQ(holder, waitpid(holder, &ws, 0));
  EXPECT_EQ(1, semctl(sem, 0, GETVAL));  // the system gave the lock back

  // After the kill, a fresh process and then the parent itself must both be able to take and
  // release the lock.
  int rc = inChild([&] {
    CxSem s;
    if (!CxStatusIsSuccess(CxSemOpen(&s, k.key))) return 1;
    return CxStatusIsSuccess(CxSemLock(s)) && CxStatusIsSuccess(CxSemUnlock(s)) ? 0 : 2;
  });
  EXPECT_EQ(0, rc);
  EXPECT_TRUE(CxStatusIsSuccess(CxSemLock(sem)));
  EXPECT_TRUE(CxStatusIsSuccess(CxSemUnlock(sem)));
}

TEST(CxMutex, CreateLockUnlockDestroy) {
  CxMutex m = nullptr;
  // A null mutex is refused with EINVAL. Destroy sets the handle to null, so a second destroy is
  // refused the same way.
  EXPECT_EQ(EINVAL, CxStatusGetErrno(CxMutexLock(m)));
  ASSERT_TRUE(CxStatusIsSuccess(CxMutexCreate(&m)));
  EXPECT_TRUE(CxStatusIsSuccess(CxMutexLock(m)));
  EXPECT_TRUE(CxStatusIsSuccess(CxMutexUnlock(m)));
  EXPECT_TRUE(CxStatusIsSuccess(CxMutexDestroy(&m)));
  EXPECT_EQ(nullptr, m);
  EXPECT_EQ(EINVAL, CxStatusGetErrno(CxMutexDestroy(&m)));
}

}  // namespace
