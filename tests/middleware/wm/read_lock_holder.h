// Another user holding every kind of shared lock that a read-only descriptor allows on the daemons' lock
// files: a process's fcntl read lock, a read lock on an open file description and a shared flock, each
// whole-file and on a descriptor of its own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace read_locks {

// Takes the three locks on path, each on a descriptor of its own; false when any cannot be had.
inline bool lock_three_ways(const std::string &path)
{
    int process_fd = open(path.c_str(), O_RDONLY);
    int description_fd = open(path.c_str(), O_RDONLY);
    int flock_fd = open(path.c_str(), O_RDONLY);
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    struct flock whole_ofd = whole;
    return process_fd >= 0 && description_fd >= 0 && flock_fd >= 0 && fcntl(process_fd, F_SETLK, &whole) == 0 &&
           fcntl(description_fd, F_OFD_SETLK, &whole_ofd) == 0 && flock(flock_fd, LOCK_SH | LOCK_NB) == 0;
}

// A child process of user uid that holds the three locks on every file until killed: its pid, or -1 (and no
// child) when the user could not lock every file.
inline pid_t hold(uid_t uid, const std::vector<std::string> &files)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        bool held = setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
        for (const std::string &file : files)
            held = held && lock_three_ways(file);
        char answer = held ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char answer = 0;
    bool held = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    if (!held && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

inline void release(pid_t holder)
{
    if (holder > 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
}

} // namespace read_locks
