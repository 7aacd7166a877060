// dornfs_harness.cpp - identities, control-call requests and private mounts for the dornfs tests.
#include "dornfs_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace dornfs_test {

// Where the sandbox mounts its dornfs collection; fresh_dir builds paths under it.
const char kCollection[] = "/vemk_collections/c1";
const Identity kRoot{"root", 0, 0};
const Identity kOwner{"owner", 4242, 4242};
const Identity kOther{"other", 4343, 4343};

// Reads errno, so it must wrap the failing call directly, with nothing in between that could
// change errno.
int err(long rc) { return rc == -1 ? errno : 0; }

// The action runs in a forked child, so nothing it changes in memory reaches the caller; send()
// uses a pipe for that. Groups are dropped and the gid set before the uid, because once the uid is
// no longer root setresgid would be refused. The result is masked to 8 bits because an exit status
// carries only its low byte. 255 means the fork, the identity change or a normal exit failed.
int as(const Identity &who, const std::function<int()> &action) {
  pid_t pid = fork();
  if (pid == -1) return 255;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(who.gid, who.gid, who.gid) != 0 ||
        setresuid(who.uid, who.uid, who.uid) != 0)
      _exit(255);
    _exit(action() & 0xff);
  }
  int status = 0;
  // A wait cut short by a signal is retried, so the child is always reaped.
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// mkdir's result is ignored, so an existing directory is reused. The chmod is needed because the
// mode given to mkdir is reduced by the umask.
std::string fresh_dir(const std::string &name) {
  std::string dir = std::string(kCollection) + "/" + name;
  mkdir(dir.c_str(), 0777);
  chmod(dir.c_str(), 0777);
  return dir;
}

int make_file(const Identity &who, const std::string &path, const std::string &content, mode_t mode) {
  return as(who, [&] {
    // O_EXCL turns an existing path into EEXIST instead of overwriting it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd == -1) return errno;
    ssize_t n = write(fd, content.data(), content.size());
    // A short write counts as EIO, since it leaves no errno of its own.
    int e = n == static_cast<ssize_t>(content.size()) ? 0 : (n == -1 ? errno : EIO);
    close(fd);
    return e;
  });
}

// Zeroing leaves errorOffset and every unset field 0. The common record fields are written through
// get_immutable, and the set_* builders then fill their own members of the same union.
Request request(int type) {
  Request r;
  memset(&r, 0, sizeof r);
  r.header.totalLength = DORN_FCNTL_REQUEST_LENGTH;
  r.header.fcntlVersion = DORN_FCNTL_VERSION;
  r.get_immutable.structLen = DORN_FCNTL_RECORD_LENGTH;
  r.get_immutable.structType = type;
  return r;
}

Request set_immutable_request(int immutable, int indefinite) {
  Request r = request(DORN_REQ_SET_IMMUTABLE);
  r.set_immutable.setImmutable = immutable;
  r.set_immutable.setIndefiniteRetention = indefinite;
  return r;
}

Request set_exptime_request(int64_t when) {
  Request r = request(DORN_REQ_SET_EXPTIME);
  r.set_exptime.expTime = when;
  return r;
}

// dorn_fcntl may write its answer into *r, which send() then carries back to the caller.
int call(const std::string &path, Request *r) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd == -1) return errno;
  int e = dorn_fcntl(fd, r) == 0 ? 0 : errno;
  close(fd);
  return e;
}

// The parent closes its write end before reading, so the read ends at EOF instead of blocking when
// the child died without writing. *r changes only when a whole Request comes back. The result is
// the child's errno, or EIO when writing the answer back failed.
int send(const Identity &who, const std::string &path, Request *r) {
  // The child hands the answered request back through a pipe.
  int fds[2];
  if (pipe(fds) != 0) return errno;
  int rc = as(who, [&] {
    close(fds[0]);
    int e = call(path, r);
    return write(fds[1], r, sizeof *r) == static_cast<ssize_t>(sizeof *r) ? e : EIO;
  });
  close(fds[1]);
  Request answered;
  if (read(fds[0], &answered, sizeof answered) == static_cast<ssize_t>(sizeof answered)) *r = answered;
  close(fds[0]);
  return rc;
}

State state_of(const std::string &path) {
  Request imm = request(DORN_REQ_GET_IMMUTABLE), exp = request(DORN_REQ_GET_EXPTIME),
          app = request(DORN_REQ_GET_APPENDONLY);
  // Any failed query yields all four fields as -1, which never equals a real state.
  if (send(kRoot, path, &imm) != 0 || send(kRoot, path, &exp) != 0 || send(kRoot, path, &app) != 0)
    return State{-1, -1, -1, -1};
  return State{imm.get_immutable.immutable, imm.get_immutable.indefiniteRetention, app.get_appendonly.appendOnly,
               exp.get_exptime.expTime};
}

bool is_dornfs_mount(const std::string &path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    // Mountinfo's fifth field is the mount point; the file system type follows the " - "
    // separator. The trailing space in "fuse.dornfs " refuses longer type names that merely begin
    // with it.
    fields >> id >> parent >> dev >> root >> point;
    size_t sep = line.find(" - ");
    if (point == path && sep != std::string::npos && line.compare(sep + 3, 12, "fuse.dornfs ") == 0) return true;
  }
  return false;
}

// The backing and mount directories may already exist. pid_ is set only once the mount appears, so
// mounted() is false on every failure path.
PrivateMount::PrivateMount(const std::string &backing, const std::string &mount) : mount_(mount) {
  mkdir(backing.c_str(), 0755);
  mkdir(mount.c_str(), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    // The file system goes with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // -f keeps dornfs in the foreground, so this child is the file system process the destructor
    // waits for. _exit(127) ends a failed exec, which the loop sees through waitpid.
    execl(DORNFS_PROGRAM, "dornfs", "-f", backing.c_str(), mount.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid == -1) return;
  // 1200 checks spaced 50 ms apart make the minute.
  for (int i = 0; i < 1200; ++i) {  // up to a minute: a loaded machine may take long to start it
    if (is_dornfs_mount(mount)) {
      pid_ = pid;
      return;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // On timeout the child is killed and reaped, so no zombie is left behind.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

PrivateMount::~PrivateMount() {
  if (pid_ <= 0) return;
  // Unmounting ends the file system's loop; dornfs then exits by itself.
  if (umount2(mount_.c_str(), 0) != 0) umount2(mount_.c_str(), MNT_DETACH);
  int status;
  // Waiting for dornfs to exit lets a later PrivateMount remount the same backing tree.
  while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace dornfs_test
