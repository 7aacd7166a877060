/* fuse_passthrough_peer.c - SOURCE MOUNTPOINT [FUSE options]: the peer of the FUSE benchmarks.
 *
 * A plain pass-through file system in the manner of libfuse's own pass-through example: the same
 * high-level library, the same multi-threaded loop, one short function per operation that does the
 * matching system call on SOURCE's path and returns 0, a count or -errno, an open file keeping its
 * descriptor in fi->fh. It adds nothing of its own, so a benchmark that mounts it with the options
 * of the file system under test measures that file system's own work per FUSE round trip.
 *
 * It serves what the benchmarks do: reading attributes, directories, links, contents and extended
 * attributes, and creating, writing, truncating and removing files. Other changes (directories, links,
 * renames, modes, owners, times, attributes) are not provided, so they fail with ENOSYS.
 */
#define FUSE_USE_VERSION 26
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

static char source[PATH_MAX]; /* set before the loop starts, read-only afterwards */

/* SOURCE's path for a path of the mount; -ENAMETOOLONG when it does not fit. */
static int source_path(const char *path, char out[PATH_MAX])
{
    int n = snprintf(out, PATH_MAX, "%s%s", source, path);
    return n < 0 || n >= PATH_MAX ? -ENAMETOOLONG : 0;
}

static int peer_getattr(const char *path, struct stat *st)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    return lstat(full, st) == -1 ? -errno : 0;
}

static int peer_fgetattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)path;
    return fstat((int)fi->fh, st) == -1 ? -errno : 0;
}

static int peer_readlink(const char *path, char *buf, size_t size)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    if (size == 0)
        return -EINVAL;
    ssize_t n = readlink(full, buf, size - 1);
    if (n == -1)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int peer_opendir(const char *path, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    DIR *d = opendir(full);
    if (d == NULL)
        return -errno;
    fi->fh = (uint64_t)(uintptr_t)d;
    return 0;
}

static int peer_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t off, struct fuse_file_info *fi)
{
    (void)path;
    (void)off;
    DIR *d = (DIR *)(uintptr_t)fi->fh;
    rewinddir(d);
    for (;;) {
        errno = 0;
        struct dirent *de = readdir(d);
        if (de == NULL)
            return -errno;
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = de->d_ino;
        st.st_mode = DTTOIF(de->d_type);
        if (filler(buf, de->d_name, &st, 0))
            return 0;
    }
}

static int peer_releasedir(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    closedir((DIR *)(uintptr_t)fi->fh);
    return 0;
}

static int peer_open(const char *path, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    int fd = open(full, fi->flags | O_CLOEXEC);
    if (fd == -1)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int peer_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi)
{
    (void)path;
    ssize_t n = pread((int)fi->fh, buf, size, off);
    return n == -1 ? -errno : (int)n;
}

static int peer_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    int fd = open(full, fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd == -1)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int peer_write(const char *path, const char *buf, size_t size, off_t off, struct fuse_file_info *fi)
{
    (void)path;
    ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n == -1 ? -errno : (int)n;
}

static int peer_truncate(const char *path, off_t size)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    return truncate(full, size) == -1 ? -errno : 0;
}

static int peer_ftruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    (void)path;
    return ftruncate((int)fi->fh, size) == -1 ? -errno : 0;
}

static int peer_unlink(const char *path)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    return unlink(full) == -1 ? -errno : 0;
}

static int peer_release(const char *path, struct fuse_file_info *fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int peer_statfs(const char *path, struct statvfs *st)
{
    (void)path;
    return statvfs(source, st) == -1 ? -errno : 0;
}

static int peer_getxattr(const char *path, const char *name, char *value, size_t size)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    ssize_t n = lgetxattr(full, name, value, size);
    return n == -1 ? -errno : (int)n;
}

static int peer_listxattr(const char *path, char *list, size_t size)
{
    char full[PATH_MAX];
    int rc = source_path(path, full);
    if (rc != 0)
        return rc;
    ssize_t n = llistxattr(full, list, size);
    return n == -1 ? -errno : (int)n;
}

static const struct fuse_operations peer_operations = {
    .getattr = peer_getattr,
    .fgetattr = peer_fgetattr,
    .readlink = peer_readlink,
    .opendir = peer_opendir,
    .readdir = peer_readdir,
    .releasedir = peer_releasedir,
    .open = peer_open,
    .read = peer_read,
    .release = peer_release,
    .create = peer_create,
    .write = peer_write,
    .truncate = peer_truncate,
    .ftruncate = peer_ftruncate,
    .unlink = peer_unlink,
    .statfs = peer_statfs,
    .getxattr = peer_getxattr,
    .listxattr = peer_listxattr,
    .flag_nullpath_ok = 1,
};

/* Takes the first plain argument as SOURCE and leaves the rest (the mount point) to FUSE. */
static int take_source(void *data, const char *arg, int key, struct fuse_args *args)
{
    (void)args;
    int *have_source = data;
    if (key != FUSE_OPT_KEY_NONOPT || *have_source)
        return 1;
    if (realpath(arg, source) == NULL) {
        perror(arg);
        return -1;
    }
    if (strcmp(source, "/") == 0)
        source[0] = '\0'; /* "/" + "/path" would double the slash */
    *have_source = 1;
    return 0;
}

int main(int argc, char *argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    int have_source = 0;
    if (fuse_opt_parse(&args, &have_source, NULL, take_source) != 0 || !have_source) {
        fputs("usage: fuse_passthrough_peer SOURCE MOUNTPOINT [-f] [-o option[,option...]]\n", stderr);
        fuse_opt_free_args(&args);
        return 1;
    }
    /* Modes of new files arrive with the caller's umask applied; the peer's own must not apply again. */
    umask(0);
    int rc = fuse_main(args.argc, args.argv, &peer_operations, NULL);
    fuse_opt_free_args(&args);
    return rc;
}
