// The right to run a component: the whole-file fcntl write lock of its right-to-run file, taken on an open
// file description (F_OFD_SETLK) rather than for the process.
//
// A classic fcntl lock belongs to the process that took it and goes when that process dies. warden's
// component is a process of its own, so a warden killed while its component ran would give the right back
// to the cluster while the component lived on, and another node would start a second copy. A lock on a
// description belongs to the description, which every process holding a descriptor of it shares: the start
// verb hands the description on to the component (warden_right_inheritable), and the right then stays held
// for as long as the warden or the component lives. Locks on descriptions and classic locks of the same file
// exclude each other, so this is still the file's cluster-wide lock for every other user of it.
//
// The file is warden's own (wm_init_own_lockfile): a looser one is replaced when it is opened. A lock taken,
// or waited for, on a file that its name no longer names excludes nobody, so every take is checked against
// the name, and the descriptor is moved to the file the name names when they differ.
#include "warden.h"

#include "mw_logging.h"
#include "mw_own_lockfile.h"
#include "wm_daemon.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The right-to-run file's name, as warden_right_open was given it, and the descriptor it returned
// (warden is single-threaded). Other files locked through these functions are not followed.
std::string right_path;
int right_fd = -1;

int lock_whole(int fd, int cmd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, cmd, &lock);
}

// The wait is ended by SIGALRM from an interval timer; the handler only has to exist, without SA_RESTART,
// so that the waiting fcntl returns EINTR.
void on_alarm(int) {}

bool arm_timer(unsigned int seconds)
{
    static bool handler_set = false;
    if (!handler_set) {
        struct sigaction action = {};
        action.sa_handler = on_alarm;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGALRM, &action, nullptr) != 0)
            return false;
        handler_set = true;
    }
    // Repeating: a tick that comes before the wait has begun is followed by another one.
    struct itimerval timer = {};
    timer.it_value.tv_sec = seconds;
    timer.it_interval.tv_sec = seconds;
    return setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

void disarm_timer()
{
    struct itimerval timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// When fd is the right's descriptor and the right's name names another file than fd's (the file was
// replaced), gives back what fd holds and puts a description of the named file at fd. True when fd was moved.
bool follow_replaced_file(int fd)
{
    if (fd != right_fd || right_path.empty() || mw_path_names_open_file(right_path.c_str(), fd) == 1)
        return false;
    int current = wm_init_own_lockfile(right_path.c_str());
    if (current < 0)
        return false;
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' was replaced; competing for the right on the new file", WVX_STRING,
             right_path.c_str());
    while (lock_whole(fd, F_OFD_SETLK, F_UNLCK) != 0 && errno == EINTR) {
    }
    dup3(current, fd, O_CLOEXEC);
    close(current);
    return true;
}

} // namespace

double warden_monotonic_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int warden_right_open(char *lockfile)
{
    right_path = lockfile;
    right_fd = wm_init_own_lockfile(lockfile);
    return right_fd;
}

int warden_right_take(int fd)
{
    while (lock_whole(fd, F_OFD_SETLK, F_WRLCK) != 0) {
        if (errno == EACCES || errno == EAGAIN)
            return 1;
        if (errno != EINTR) {
            MW_MSG(WVX_LEVEL_ERROR, 9020, "Unexpected error from fcntl during advisory locking for fd %1d: errno - %2d",
                   WVX_INT, fd, WVX_INT, errno);
            return -1;
        }
    }
    return follow_replaced_file(fd) ? 1 : 0;
}

int warden_right_wait(int fd, unsigned int seconds)
{
    if (seconds == 0)
        seconds = 1;
    // Read before the timer is armed, so that its first tick never comes before `until`: the wait ends at
    // that tick, not one interval later.
    const double until = warden_monotonic_seconds() + seconds;
    if (!arm_timer(seconds)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to arm the timer of the wait for the right to run: errno %d", WVX_INT,
                 errno);
        return -1;
    }
    int result = 0;
    for (;;) {
        if (lock_whole(fd, F_OFD_SETLKW, F_WRLCK) == 0) {
            if (!follow_replaced_file(fd))
                break;
            continue; // moved to the file that replaced fd's: its lock is the one to wait for
        }
        if (errno != EINTR) {
            MW_MSG(WVX_LEVEL_ERROR, 9020, "Unexpected error from fcntl during advisory locking for fd %1d: errno - %2d",
                   WVX_INT, fd, WVX_INT, errno);
            result = -1;
            break;
        }
        follow_replaced_file(fd); // a lock someone keeps on a replaced file must not hold this wait
        if (warden_monotonic_seconds() >= until) {
            result = 1;
            break;
        }
    }
    disarm_timer();
    return result;
}

void warden_right_give_back(int fd)
{
    while (lock_whole(fd, F_OFD_SETLK, F_UNLCK) != 0 && errno == EINTR) {
    }
}

int warden_right_inheritable(int fd, int inheritable)
{
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0)
        return -1;
    flags = inheritable ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC;
    return fcntl(fd, F_SETFD, flags);
}
