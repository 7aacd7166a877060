// attrfs: the metadata file system. A FUSE daemon that mirrors the host's file tree and shows, in place of
// each file's content, its metafile: the XML view of the document's retention state and user fields. A
// metafile written back through the mount is staged and then applied to the document.
//
// This header holds the program-wide state and the operations that the FUSE operations table names. The
// operations run on FUSE's worker threads: each one switches the thread to the caller's identity where it
// acts for the caller (see attrfs_identity.h) and keeps no state of its own beyond the staging table and
// the record of which file each opening judged.
#ifndef ATTRFS_H
#define ATTRFS_H

#define FUSE_USE_VERSION 26
#include <fuse.h>

#include "QDOMetaFileParser.h"
#include "metafile_generator.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

// Size of the buffer that every metafile is generated into.
constexpr size_t MF_BUFFER_SIZE = 0x40000;

// The collection mount (at most 1023 characters), written once by main before FUSE starts.
extern char col_mnt[1024];

// The utility area of the collection, each path formed from col_mnt.
std::string attrfs_utility_path(const char *relative);
#define MF_UTILITY_DIR "utility"
#define MF_STAGING_DIR "utility/mf_temp"
#define MF_TEMPLATE_FILE "utility/config/metafile.xml"

// Logging set-up (argv0 names the process) and the refresh of the collection's levels, which the
// generation, every write and every application run first; the refresh reads collection.xml at most
// once every 10 seconds. Both 0 or -1.
int initLogs(const char *argv0);
namespace mf {
int getAndSetLogLevels(const char *colmnt);
// The clock the refresh measures its 10 seconds by: time() unless a test sets its own, before any
// refresh runs (nullptr puts time() back). Not for use while FUSE's threads run.
using LevelClock = time_t (*)();
void setLevelClock(LevelClock clock);
}

// The daemon's own mount point, from the command line; every path at or below it answers ENOENT so the
// daemon never walks into its own mount. Empty until main sets it.
void attrfs_set_own_mount(const char *mountpoint);
bool attrfs_is_own_mount(const char *path);

// Pass-through operations.
int attrfs_getattr(const char *path, struct stat *st);
int attrfs_readlink(const char *path, char *buf, size_t size);
int attrfs_chmod(const char *path, mode_t mode);
int attrfs_chown(const char *path, uid_t uid, gid_t gid);
int attrfs_open(const char *path, struct fuse_file_info *fi);
int attrfs_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi);
int attrfs_statfs(const char *path, struct statvfs *st);
int attrfs_release(const char *path, struct fuse_file_info *fi);
// After a write through the opening fi: its next read generates the text afresh.
void attrfs_forget_opened_text(struct fuse_file_info *fi);
int attrfs_getxattr(const char *path, const char *name, char *value, size_t size);
int attrfs_opendir(const char *path, struct fuse_file_info *fi);
int attrfs_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info *fi);
int attrfs_releasedir(const char *path, struct fuse_file_info *fi);
int attrfs_access(const char *path, int mask);
int attrfs_utimens(const char *path, const struct timespec tv[2]);

// Staging of metafile writes.
void attrfs_staging_init(void);
int attrfs_write(const char *path, const char *data, size_t size, off_t offset, struct fuse_file_info *fi);
int attrfs_truncate(const char *path, off_t size);
int attrfs_ftruncate(const char *path, off_t size, struct fuse_file_info *fi);
void generate_key(char *key, int key_len, char *data, int data_len);

// The metafile of the document path, open as fd, into buf (buf_size bytes), with st adjusted to it when
// given; 0 or -1. Every value is read through fd (mf_generate_metafile_fd), but the expiration time when
// the caller has read it already.
int attrfs_build_mf(char *buf, size_t buf_size, struct stat *statbuf_in_out, const char *path, int fd,
                    const mf_expiration *expiration = nullptr);
// Applies the staged metafile mf_path to the document path that the write saw as st; 0 or -1.
int attrfs_parse_mf(const char *path, char *mf_path, struct stat *st);
// Its steps: no system value of the current list may differ in the written one; the attributes of
// template user fields that the written list lacks are removed. Each 0 or -1.
int checkSystemFields(FIELDLIST *currentFields, FIELDLIST *newFields);
int delete_xattrs(const char *path, int fd, FIELDLIST *field_list);

// A seam of the tests that race a change of the path against an application: with the environment variable
// VEMK_MF_PAUSE_BEFORE_APPLY naming a FIFO, every application waits there, after the write's identity check
// and before the document is opened, until a byte arrives. Does nothing when the variable is not set.
void attrfs_pause_before_apply(void);

// Start and end of the file system: empties the staging directory.
void *attrfs_init(struct fuse_conn_info *conn);
void attrfs_destroy(void *private_data);
void attrfs_cleanup(void);

#endif
