// Lock files of the program's own user: opened only when they are plain 0600 files of that user in a
// directory closed to others, and otherwise replaced by a fresh file (see mw_own_lockfile.h).
#include "mw_own_lockfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const mode_t kOwnLockFileMode = 0600;
const mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool is_own_lockfile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == kOwnLockFileMode;
}

// Whether the name `name` in dir_fd (not followed if a link) is the object st describes; a missing name
// matches a zeroed st.
bool names_object(int dir_fd, const char *name, const struct stat &st)
{
    struct stat now;
    if (fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && st.st_ino == 0 && st.st_dev == 0;
    return now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Whether a process holds a write lock on the open file fd: a shared lock on the file's own open description
// is refused exactly then. The shared lock, when taken, stays on fd's description until fd is closed, and
// keeps any writer out meanwhile.
bool write_locked(int fd)
{
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    int rc;
    while ((rc = fcntl(fd, F_OFD_SETLK, &probe)) != 0 && errno == EINTR) {
    }
    return rc != 0 && (errno == EAGAIN || errno == EACCES);
}

// A looser file of ours that nobody else may write can only be write-locked by a process of this user, one
// of the program's own instances: it is used as it is while one holds it.
bool in_use_by_own_holder(int fd, const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & kOthersWrite) == 0 && write_locked(fd);
}

// Puts a fresh kOwnLockFileMode file of ours at `name` in dir_fd in place of the object `old` describes
// (zeroed: nothing there). The new file is complete, mode included, under a name of its own before it is
// renamed over, so nobody ever opens it half made. The name is looked at again just before the rename, so a
// process that found the old file late leaves alone the file another one already put in its place; a
// lock-taker's check that the name still names its locked file covers what happens between that look and
// the rename. 0, or -1 with errno.
int replace_lockfile(int dir_fd, const char *name, const struct stat &old)
{
    char temp[NAME_MAX + 1];
    int n = snprintf(temp, sizeof temp, "%s.%ld.%ld", name, static_cast<long>(getpid()),
                     static_cast<long>(time(nullptr)));
    if (n < 0 || n >= static_cast<int>(sizeof temp)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = openat(dir_fd, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnLockFileMode);
    if (fd < 0)
        return -1;
    int rc = fchmod(fd, kOwnLockFileMode);
    close(fd);
    if (rc == 0 && names_object(dir_fd, name, old))
        rc = renameat(dir_fd, temp, dir_fd, name);
    int saved = errno;
    unlinkat(dir_fd, temp, 0); // still there when the rename was not made
    errno = saved;
    return rc;
}

// The directory part of path ("." when it has none) and the position of its last component.
std::string directory_of(const char *path, const char **name)
{
    const char *slash = strrchr(path, '/');
    *name = slash != nullptr ? slash + 1 : path;
    if (slash == nullptr)
        return ".";
    return slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
}

} // namespace

int mw_open_own_lockfile_at(int dir_fd, const char *name)
{
    const int kTries = 3; // another process may create or replace the file in between
    for (int i = 0; i < kTries; ++i) {
        int fd = openat(dir_fd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st = {};
        if (fd >= 0 && fstat(fd, &st) == 0 && (is_own_lockfile(st) || in_use_by_own_holder(fd, st)))
            return fd;
        if (fd < 0 && errno == ELOOP && fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // the link went away: look again
        if (fd < 0 && errno != ELOOP && errno != ENOENT && errno != EACCES && errno != ENXIO)
            return -1;
        // The old file stays open until it is replaced: the probe's shared lock keeps every writer out
        // until then.
        int rc = replace_lockfile(dir_fd, name, st);
        int saved = errno;
        if (fd >= 0)
            close(fd);
        if (rc != 0 && saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

int mw_open_closed_dir(const char *dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || (st.st_uid != geteuid() && st.st_uid != 0) ||
                    (st.st_mode & kOthersWrite) != 0)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int mw_open_own_lockfile(const char *path)
{
    const char *name = nullptr;
    int dir_fd = -1;
    try {
        dir_fd = mw_open_closed_dir(directory_of(path, &name).c_str());
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    if (dir_fd < 0)
        return -1;
    int fd = mw_open_own_lockfile_at(dir_fd, name);
    int saved = errno;
    close(dir_fd);
    errno = saved;
    return fd;
}

int mw_names_open_file(int dir_fd, const char *name, int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && names_object(dir_fd, name, st) ? 1 : 0;
}

int mw_path_names_open_file(const char *path, int fd)
{
    const char *name = nullptr;
    int dir_fd = -1;
    try {
        dir_fd = open(directory_of(path, &name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (dir_fd < 0)
        return 0;
    int current = mw_names_open_file(dir_fd, name, fd);
    close(dir_fd);
    return current;
}
