// The operations passed through to the host tree: attributes, directories, links, opening and reading,
// file-system statistics and attribute reads, each under the caller's identity, and the changes of mode,
// owner and times, which are accepted and ignored. A file's content is its metafile.
#include "attrfs.h"
#include "attrfs_identity.h"
#include "attrfs_metafile_cache.h"
#include "mw_logging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

void trace_errno(int level, const char *call, int err)
{
    MW_TRACE(level, "Errno from %s=[%s].", WVX_STRING, call, WVX_STRING, strerror(err));
}

// Attribute names that a caller other than root may read: user fields and retention state.
bool readable_xattr_name(const char *name)
{
    return strncmp(name, "user.", 5) == 0 || strncmp(name, "archive.", 8) == 0;
}

// The file that an opening judged readable for the caller, kept until release. The metafile is generated
// with the daemon's rights, so a read generates one only while the path still names this file. Every read
// of the opening serves the one text generated for it (when the opening was for reading, at the open; else
// at the first read), until a write through the same opening.
struct OpenedFile {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<const std::string> text; // NULL until generated
};

// Open records by the number kept in fi->fh. They live in this table rather than behind a raw pointer
// because the kernel may deliver a file's last release after the file system has been unmounted; what is
// never released then stays owned by the table. Guarded by g_opened_mutex.
std::mutex g_opened_mutex;
std::unordered_map<uint64_t, OpenedFile> g_opened;
uint64_t g_next_opened = 1;

// Records an opened file; its number for fi->fh.
uint64_t remember_opened(const OpenedFile &file)
{
    std::lock_guard<std::mutex> guard(g_opened_mutex);
    uint64_t number = g_next_opened++;
    g_opened.emplace(number, file);
    return number;
}

// The file an opening recorded under number; false when there is none.
bool find_opened(uint64_t number, OpenedFile *file)
{
    std::lock_guard<std::mutex> guard(g_opened_mutex);
    auto it = g_opened.find(number);
    if (it == g_opened.end())
        return false;
    *file = it->second;
    return true;
}

// Keeps text as the text of the opening number (which may be gone meanwhile).
void keep_opened_text(uint64_t number, std::shared_ptr<const std::string> text)
{
    std::lock_guard<std::mutex> guard(g_opened_mutex);
    auto it = g_opened.find(number);
    if (it != g_opened.end())
        it->second.text = std::move(text);
}

// What every opening of a caller's path adds to its flags: the open never waits (a FIFO, or a device that
// would wait for a peer, answers at once), never follows a symbolic link at the name, and never makes a
// terminal the daemon's own.
constexpr int kCallerOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// Opens the document path read-only as it stands, with flags added to the caller's safe set, and fills st
// from the descriptor; the descriptor, or -1 with errno (EINVAL for anything but a regular file, which is
// closed again at once). Run as the caller, so the opening itself judges whether the caller may read the
// file.
int open_document(const char *path, struct stat *st, int flags = 0)
{
    int fd = open(path, flags | O_RDONLY | kCallerOpenFlags);
    if (fd < 0)
        return -1;
    int err = fstat(fd, st) != 0 ? errno : (S_ISREG(st->st_mode) ? 0 : EINVAL);
    if (err != 0) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The metafile of the document open as fd, whose fstat is opened: the text of a recent generation when
// nothing it depends on has changed, else a new one, kept for later; st (when given) adjusted to it. NULL
// after message 5012. A failed generation gives an empty text (never one cut short).
std::shared_ptr<const std::string> metafile_of(const char *path, int fd, const struct stat &opened, struct stat *st)
{
    mf::getAndSetLogLevels(col_mnt);
    MetafileKey key;
    bool keyed = metafile_key_read(fd, opened, &key);
    if (std::shared_ptr<const std::string> kept = keyed ? metafile_text_find(key) : nullptr) {
        if (st != nullptr)
            mf_adjust_stat(st, kept->size(), path);
        return kept;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[MF_BUFFER_SIZE]);
    if (buf == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return nullptr;
    }
    attrfs_build_mf(buf.get(), MF_BUFFER_SIZE, st, path, fd, keyed ? &key.expiration : nullptr);
    try {
        auto text = std::make_shared<const std::string>(buf.get(), strnlen(buf.get(), MF_BUFFER_SIZE));
        if (keyed)
            metafile_text_keep(key, text);
        return text;
    } catch (const std::bad_alloc &) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return nullptr;
    }
}

// Copies the part of text that a read of size bytes at offset asks for into buf; the count.
int serve_text(const std::string &text, char *buf, size_t size, off_t offset)
{
    if (offset < 0 || static_cast<size_t>(offset) >= text.size())
        return 0;
    size_t count = std::min(size, text.size() - static_cast<size_t>(offset));
    memcpy(buf, text.data() + offset, count);
    return static_cast<int>(count);
}

} // namespace

int attrfs_getattr(const char *path, struct stat *st)
{
    MW_TRACE_ENTER();
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Path=%s", WVX_STRING, path);
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    CallerIdentity caller;
    if (lstat(path, st) != 0) {
        int err = errno;
        trace_errno(WVX_LEVEL_DEBUG_MIN, "lstat()", err);
        MW_MSG(WVX_LEVEL_ERROR, 5005, "Cannot locate file: %1s.", WVX_STRING, path);
        return -err;
    }
    // Only a regular file that the caller may read is shown as its metafile, generated from the caller's
    // own opening of it: no link is followed and nothing is sized that the caller could not read. Anything
    // else keeps the record lstat gave.
    if (!S_ISREG(st->st_mode)) {
        MW_TRACE_EXIT();
        return 0;
    }
    struct stat opened;
    int fd = open_document(path, &opened);
    caller.restore();
    if (fd < 0 || opened.st_dev != st->st_dev || opened.st_ino != st->st_ino) {
        if (fd >= 0)
            close(fd);
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "No metafile shown for [%s] to this caller.", WVX_STRING, path);
        return 0;
    }
    bool sized = metafile_of(path, fd, opened, st) != nullptr;
    close(fd);
    if (!sized)
        return -ENOMEM;
    MW_TRACE_EXIT();
    return 0;
}

int attrfs_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    MW_TRACE_ENTER();
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Path=%s", WVX_STRING, path);
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    // The text of the opening was generated from the caller's own opening of the file that the open
    // judged, so serving it needs no further judging, whatever the name leads to now.
    OpenedFile opened;
    if (find_opened(fi->fh, &opened) && opened.text != nullptr) {
        MW_TRACE_EXIT();
        return serve_text(*opened.text, buf, size, offset);
    }
    // An opening without a text (opened for writing, or written through since) generates one, but only
    // while the caller's own opening of the name is still the file the open judged: a name swapped for a
    // link or for another file gives EPERM.
    struct stat st;
    int fd;
    {
        CallerIdentity caller;
        fd = open_document(path, &st);
        if (fd < 0) {
            trace_errno(WVX_LEVEL_DEBUG_MIN, "open()", errno);
            MW_MSG(WVX_LEVEL_ERROR, 5005, "Cannot locate file: %1s.", WVX_STRING, path);
            return -EPERM;
        }
    }
    if (!find_opened(fi->fh, &opened) || st.st_dev != opened.dev || st.st_ino != opened.ino) {
        close(fd);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "File [%s] is no longer the file that was opened.", WVX_STRING, path);
        return -EPERM;
    }
    std::shared_ptr<const std::string> text = metafile_of(path, fd, st, nullptr);
    close(fd);
    if (text == nullptr)
        return -ENOMEM;
    keep_opened_text(fi->fh, text);
    MW_TRACE_EXIT();
    return serve_text(*text, buf, size, offset);
}

int attrfs_open(const char *path, struct fuse_file_info *fi)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Path=%s", WVX_STRING, path);
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    // The opening only proves that the caller may read the file: nothing that could change, create or
    // cut the document is passed on. A metafile is written through the staging area by path.
    // Only a regular file is opened: a name that has become anything else since the kernel looked it up
    // (a FIFO, a device, a link) is refused without waiting on it.
    bool reading = (fi->flags & O_ACCMODE) != O_WRONLY;
    fi->flags &= ~(O_ACCMODE | O_TRUNC | O_CREAT | O_EXCL | O_APPEND);
    CallerIdentity caller;
    struct stat st;
    int fd = open_document(path, &st, fi->flags);
    if (fd < 0) {
        int err = errno;
        trace_errno(WVX_LEVEL_DEBUG_MIN, "open()", err);
        if (err != EROFS)
            MW_MSG(WVX_LEVEL_ERROR, 5007, "Cannot open file: %1s.", WVX_STRING, path);
        return -EPERM;
    }
    caller.restore();
    // The text of a reading opening is generated once, here, from the file this opening judged.
    std::shared_ptr<const std::string> text;
    if (reading) {
        text = metafile_of(path, fd, st, nullptr);
        if (text == nullptr) {
            close(fd);
            return -ENOMEM;
        }
    }
    close(fd);
    try {
        fi->fh = remember_opened(OpenedFile{st.st_dev, st.st_ino, std::move(text)});
    } catch (const std::bad_alloc &) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return -ENOMEM;
    }
    // A metafile changes with the document's state, its size with it: reads bypass the kernel's cache
    // of pages and sizes, so a reader always gets the whole current text.
    fi->direct_io = 1;
    return 0;
}

void attrfs_forget_opened_text(struct fuse_file_info *fi)
{
    keep_opened_text(fi->fh, nullptr);
}

int attrfs_release(const char *, struct fuse_file_info *fi)
{
    std::lock_guard<std::mutex> guard(g_opened_mutex);
    g_opened.erase(fi->fh);
    return 0;
}

int attrfs_access(const char *path, int mask)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Path=%s", WVX_STRING, path);
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    CallerIdentity caller;
    // Judged by the switched (file-system) ids, not by the daemon's real ids.
    if (faccessat(AT_FDCWD, path, mask, AT_EACCESS) != 0) {
        trace_errno(WVX_LEVEL_DEBUG_MIN, "access()", errno);
        MW_MSG(WVX_LEVEL_ERROR, 5006, "Cannot access file: %1s.", WVX_STRING, path);
        return -EPERM;
    }
    return 0;
}

int attrfs_readlink(const char *path, char *buf, size_t size)
{
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    if (size == 0)
        return -EINVAL;
    CallerIdentity caller;
    ssize_t n = readlink(path, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int attrfs_opendir(const char *path, struct fuse_file_info *fi)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Path=%s", WVX_STRING, path);
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    CallerIdentity caller;
    // A directory and nothing else, not through a link at its name, and without waiting on what the name
    // may have become since the kernel looked it up.
    int fd = open(path, O_RDONLY | O_DIRECTORY | kCallerOpenFlags);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        trace_errno(WVX_LEVEL_DEBUG_MIN, "opendir()", errno);
        if (fd >= 0)
            close(fd);
        MW_MSG(WVX_LEVEL_ERROR, 5008, "Cannot open directory: %1s.", WVX_STRING, path);
        return -EPERM;
    }
    fi->fh = reinterpret_cast<uintptr_t>(dir);
    return 0;
}

int attrfs_readdir(const char *, void *buf, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info *fi)
{
    DIR *dir = reinterpret_cast<DIR *>(static_cast<uintptr_t>(fi->fh));
    if (offset == 0)
        rewinddir(dir);
    else
        seekdir(dir, offset);
    while (struct dirent *entry = readdir(dir)) {
        struct stat st = {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (filler(buf, entry->d_name, &st, telldir(dir)) != 0)
            break;
    }
    return 0;
}

int attrfs_releasedir(const char *, struct fuse_file_info *fi)
{
    closedir(reinterpret_cast<DIR *>(static_cast<uintptr_t>(fi->fh)));
    return 0;
}

int attrfs_statfs(const char *path, struct statvfs *st)
{
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    CallerIdentity caller;
    if (statvfs(path, st) != 0) {
        int err = errno;
        trace_errno(WVX_LEVEL_DEBUG_MIN, "statvfs()", err);
        MW_MSG(WVX_LEVEL_ERROR, 5009, "Cannot locate file system information: %1s.", WVX_STRING, path);
        return -err;
    }
    return 0;
}

int attrfs_getxattr(const char *path, const char *name, char *value, size_t size)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Path=%s", WVX_STRING, path);
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    CallerIdentity caller;
    if (caller.uid() != 0 && !readable_xattr_name(name))
        return -EPERM;
    ssize_t n = lgetxattr(path, name, value, size);
    if (n < 0) {
        int err = errno;
        trace_errno(WVX_LEVEL_DEBUG_MID, "lgetxattr()", err);
        MW_MSG(WVX_LEVEL_ERROR, 5010, "Error retrieving extended attributes for file: %1s.", WVX_STRING, path);
        return -err;
    }
    return static_cast<int>(n);
}

int attrfs_chmod(const char *, mode_t) { return 0; }

int attrfs_chown(const char *, uid_t, gid_t) { return 0; }

int attrfs_utimens(const char *, const struct timespec *) { return 0; }
