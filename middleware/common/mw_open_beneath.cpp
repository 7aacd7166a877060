// Opening a document beneath its collection mount with openat2.
#include "mw_open_beneath.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

const int kAttempts = 8;

// The part of path below mount, without leading slashes; NULL when path does not lie below mount.
const char *below(const char *mount, const char *path)
{
    size_t len = strlen(mount);
    while (len > 1 && mount[len - 1] == '/')
        len--;
    if (strncmp(path, mount, len) != 0 || (path[len] != '/' && mount[len - 1] != '/'))
        return nullptr;
    const char *rest = path + len;
    while (*rest == '/')
        rest++;
    return *rest != '\0' ? rest : nullptr;
}

// openat2 of relative beneath the directory dir, following no symbolic link.
int open_at_beneath(int dir, const char *relative, unsigned long long flags)
{
    struct open_how how = {};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    int fd = -1;
    // The kernel answers EAGAIN when a rename elsewhere raced the walk; a few retries, never an endless loop.
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        fd = static_cast<int>(syscall(SYS_openat2, dir, relative, &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN)
            break;
    }
    return fd;
}

// The part of path below mount, as below(); NULL with errno set when there is none.
const char *checked_below(const char *mount, const char *path)
{
    if (mount == nullptr || path == nullptr || mount[0] == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    const char *relative = below(mount, path);
    if (relative == nullptr)
        errno = EXDEV;
    return relative;
}

int close_keeping_errno(int fd)
{
    int err = errno;
    close(fd);
    errno = err;
    return -1;
}

} // namespace

int mw_open_beneath(const char *mount, const char *path)
{
    const char *relative = checked_below(mount, path);
    if (relative == nullptr)
        return -1;
    int dir = open(mount, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    int fd = open_at_beneath(dir, relative, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return close_keeping_errno(dir);
    close(dir);
    struct stat st;
    if (fstat(fd, &st) != 0)
        return close_keeping_errno(fd);
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int mw_open_parent_beneath(const char *mount, const char *path, const char **name)
{
    const char *relative = checked_below(mount, path);
    if (relative == nullptr)
        return -1;
    const char *slash = strrchr(relative, '/');
    *name = slash != nullptr ? slash + 1 : relative;
    int dir = open(mount, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || slash == nullptr)
        return dir;
    std::string parent;
    try {
        parent.assign(relative, static_cast<size_t>(slash - relative));
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return close_keeping_errno(dir);
    }
    int fd = open_at_beneath(dir, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return close_keeping_errno(dir);
    close(dir);
    return fd;
}
