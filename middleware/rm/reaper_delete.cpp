// Deleting one expired document beneath its collection mount and recording the outcome as an audit event.
//
// The list comes from outside the system, so a path is deleted only when it names a regular file beneath
// the collection mount: it must begin with the mount and "/", and its directories are resolved from the
// mount following no symbolic link and no "..". Anything else is a failed deletion. The cluster file
// system itself refuses to delete a document whose retention has not expired.
#include "reaper.h"

#include "cmlog.h"
#include "mw_logging.h"
#include "rm_audit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char kComponent[] = "DOCUMENT EXPIRER";
const char kConfirmEvent[] = "QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_CONFIRM";
const char kFailedEvent[] = "QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_FAILED";

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The part of path below mount ("a/b/doc" of "/mnt/a/b/doc" beneath "/mnt"), or NULL when path does not
// begin with the mount and a slash. Trailing slashes of the mount are not part of it.
const char *below_mount(const char *mount, const char *path)
{
    size_t len = strlen(mount);
    while (len > 1 && mount[len - 1] == '/')
        len--;
    if (len == 1 && mount[0] == '/')
        len = 0;
    if (strncmp(path, mount, len) != 0 || path[len] != '/')
        return nullptr;
    return path + len + 1;
}

bool has_dot_dot(const char *relative)
{
    for (const char *p = relative; *p != '\0';) {
        const char *end = strchrnul(p, '/');
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return true;
        p = *end == '/' ? end + 1 : end;
    }
    return false;
}

// Opens dir (relative to dirfd) following no symbolic link and not leaving dirfd.
int open_beneath(int dirfd, const char *dir)
{
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do {
        fd = syscall(SYS_openat2, dirfd, dir, &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

// Removes the regular file path beneath mount. Returns 0, or the errno of the failure.
int unlink_beneath(const char *mount, const char *path)
{
    const char *relative = below_mount(mount, path);
    if (relative == nullptr || has_dot_dot(relative))
        return EXDEV;
    const char *slash = strrchr(relative, '/');
    const char *name = slash != nullptr ? slash + 1 : relative;
    if (*name == '\0' || strcmp(name, ".") == 0)
        return EISDIR;
    Fd mount_fd(open(mount, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (mount_fd.get() < 0)
        return errno;
    std::string dir;
    try {
        dir = slash != nullptr ? std::string(relative, static_cast<size_t>(slash - relative)) : ".";
    } catch (const std::bad_alloc &) {
        return ENOMEM;
    }
    Fd dir_fd(open_beneath(mount_fd.get(), dir.c_str()));
    if (dir_fd.get() < 0)
        return errno;
    struct stat st;
    if (fstatat(dir_fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    return unlinkat(dir_fd.get(), name, 0) == 0 ? 0 : errno;
}

// Records event for path; sets *event_lost after message 2657 when it cannot be recorded.
void record(const char *mount, const char *path, const char *event, int *event_lost)
{
    if (audit_external_event(mount, path, const_cast<char *>(kComponent), const_cast<char *>(event), nullptr) == 0)
        return;
    MW_MSG(WVX_LEVEL_ERROR, 2657, "%1s: Failed to audit event '%2s'", WVX_STRING, path, WVX_STRING, event);
    *event_lost = 1;
}

} // namespace

int delete_expired_file(const char *mount, const char *path, int *event_lost)
{
    int err = unlink_beneath(mount, path);
    if (err == 0) {
        record(mount, path, kConfirmEvent, event_lost);
        return 0;
    }
    if (err == ENOENT)
        return 0;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "unlink failed (errno %d: '%s') for '%s'\n", WVX_INT, err, WVX_STRING,
             strerror(err), WVX_STRING, path);
    record(mount, path, kFailedEvent, event_lost);
    return -1;
}
