// The directories that the daemons make for themselves, for their node-local instance locks. Only
// directories of the daemon's own user that nobody else may write, and that are not symbolic links, are
// trusted: another user could otherwise plant a lock file there and keep the daemon out, or point the lock at
// a file of their choice.
#include "wm_daemon.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kLockDirMode = 0755;

// Opens the directory `name` below dirfd (made when missing, whatever the umask cuts from kLockDirMode),
// closing dirfd. -1 when it is not a directory of this user that only this user may write.
int own_subdir(int dirfd, const char *name)
{
    if (mkdirat(dirfd, name, kLockDirMode) != 0 && errno != EEXIST) {
        close(dirfd);
        return -1;
    }
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dirfd);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

} // namespace

int wm_make_own_dirs(const char *base, const char *rest)
{
    try {
        // The walk starts at base's parent, which need not be ours; base's own directory and every component
        // of rest must be.
        const std::string base_text(base);
        const size_t slash = base_text.find_last_of('/');
        const std::string parent = slash == 0 ? "/" : base_text.substr(0, slash);
        const std::string below = base_text.substr(slash + 1) + "/" + rest;
        int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (size_t from = 0; dir >= 0 && from < below.size();) {
            size_t to = below.find('/', from);
            if (to == std::string::npos)
                to = below.size();
            if (to > from)
                dir = own_subdir(dir, below.substr(from, to - from).c_str());
            from = to + 1;
        }
        if (dir < 0)
            return -1;
        close(dir);
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
