// The retention extended attributes of a document: their names, byte layouts and codec.
//
// Most of a document's retention state that the cluster file system does not keep itself lives in
// attributes of the "archive." namespace. The layouts below are the system's persistent format, read and
// written by every program that links the retention services, so they are binding to the byte: integers
// are big-endian, every versioned record begins with a 32-bit version that writers set to 1 and readers
// ignore, and records are packed.
//
// Every operation returns 0 or -1 and reports its own failure as an error message (path, errno, text).
// A getter or probe reports a missing attribute as found 0 and result 0; a getter given a NULL value
// pointer acts as a probe. The descriptor forms work on the open document; the path forms do not follow a
// symbolic link at the document. The module holds no state and takes no lock: callers that change
// retention serialise per document with the surrogate lock (rm_locking.h).
#ifndef RETENTION_INT_XATTR_H
#define RETENTION_INT_XATTR_H

#include <stdint.h>
#include <time.h>

#define XATTR_RM_TM_EPOCH "archive.RMtmepoch"
#define XATTR_RM_TM_DURATION "archive.RMtmduration"
#define XATTR_RM_EVENT_DURATION "archive.RMeventduration"
#define XATTR_RM_EVENT_EPOCH "archive.RMeventepoch"
#define XATTR_RM_HOLDPOOL "archive.RMholdpool"
#define XATTR_RM_MNGCLASS "archive.RMmngclass"
#define XATTR_RM_MD5SUM "archive.RMmd5sum"
#define XATTR_RM_RETAINED "archive.RMretained"
#define XATTR_RM_REAPPLY "archive.RMreapply"
#define XATTR_RM_INGESTERROR "archive.RMingesterror"
#define XATTR_RM_INDEFATOMIC "archive.RMindefatomic"
#define XATTR_IN_ERROR "archive.INerror"

#define XATTR_VERSION 1
#define MAX_HOLDS 8
#define MAX_HOLD_NAME_LEN 120                      // characters of a hold name
#define HOLD_NAME_BUF_SIZE (MAX_HOLD_NAME_LEN + 1) // a caller's buffer for one hold name
#define MAX_CLASSNAME_LEN 252
#define CLASSNAME_BUF_SIZE (MAX_CLASSNAME_LEN + 1)
#define MD5SUM_BUF_SIZE 33
#define RETAINED_BUF_SIZE 20
#define INGEST_BUF_SIZE 258 // ingest status and indexer error texts

#pragma pack(push, 1)
typedef struct xattr_int64_t {
    uint32_t version;
    int64_t val;
} xattr_int64;

typedef struct xattr_hold_name_t {
    uint32_t version;
    char val[HOLD_NAME_BUF_SIZE];
    uint16_t reserved;
} xattr_hold_name;

typedef struct xattr_hold_pool_t {
    uint32_t version;
    uint32_t num;
    xattr_hold_name hold_names[MAX_HOLDS];
} xattr_hold_pool;

typedef struct xattr_classname_t {
    uint32_t version;
    char val[CLASSNAME_BUF_SIZE];
} xattr_classname;

typedef struct xattr_md5sum_t {
    uint32_t version;
    char val[MD5SUM_BUF_SIZE];
} xattr_md5sum;

typedef struct xattr_retained_t {
    uint32_t version;
    char val[RETAINED_BUF_SIZE];
} xattr_retained;
#pragma pack(pop)

// Stored length of a pool of n holds.
#define HOLD_POOL_SIZE(n) (8 + (int)sizeof(xattr_hold_name) * (n))

// Time-based retention start and duration (flags 0, XATTR_CREATE or XATTR_REPLACE).
int set_xattr_time_epoch(const char *path, int fd, time_t epoch, int flags);
int get_xattr_time_epoch(const char *path, int fd, time_t *epoch, int *exists);
int set_xattr_time_duration(const char *path, int fd, time_t duration, int flags);
int get_xattr_time_duration(const char *path, int fd, time_t *duration, int *exists);

// Event-based retention duration and trigger time.
int set_xattr_event_duration(const char *path, int fd, time_t duration, int flags);
int get_xattr_event_duration(const char *path, int fd, time_t *duration, int *exists);
int is_xattr_event_duration(const char *path, int fd, int *exists);
int set_xattr_event_epoch(const char *path, int fd, time_t epoch, int flags);
int get_xattr_event_epoch(const char *path, int fd, time_t *epoch, int *exists);
int is_xattr_event_epoch(const char *path, int fd, int *exists);

// Holds: hold_names is an array of MAX_HOLDS buffers of HOLD_NAME_BUF_SIZE bytes; the setter stores the
// first hold_count (at most MAX_HOLDS, names of at most MAX_HOLD_NAME_LEN characters), the getter fills
// the first *hold_count and leaves the others untouched.
int set_xattr_hold_pool(const char *path, int fd, char **hold_names, int hold_count, int flags);
int get_xattr_hold_pool(const char *path, int fd, char **hold_names, int *hold_count, int *found);
int is_xattr_hold_pool(const char *path, int fd, int *found);
int remove_xattr_hold_pool(const char *path, int fd);

// Service class name (CLASSNAME_BUF_SIZE bytes), by path; the _fd forms work on the open document fd.
int set_xattr_classname(const char *path, char *classname, int flags);
int get_xattr_classname(const char *path, char *classname, int *found);
int set_xattr_classname_fd(const char *path, int fd, const char *classname, int flags);
int get_xattr_classname_fd(const char *path, int fd, char *classname, int *found);

// Content checksum (MD5SUM_BUF_SIZE bytes), written on the open document fd (by path when fd is -1).
int set_xattr_md5sum(const char *path, int fd, char *md5sum, int flags);
int get_xattr_md5sum(const char *path, char *md5sum, int *found);
int get_xattr_md5sum_fd(const char *path, int fd, char *md5sum, int *found);
int is_xattr_md5sum(const char *path, int *found);

// Time retention was applied at ingestion (RETAINED_BUF_SIZE bytes, "%F %T" UTC).
int set_xattr_retained(const char *path, char *retained_val, int flags);
int get_xattr_retained(const char *path, char *retained_val, int *found);
int get_xattr_retained_fd(const char *path, int fd, char *retained_val, int *found);
int set_xattr_retained_fd(const char *path, int fd, const char *retained_val, int flags);
int is_xattr_retained(const char *path, int *retained);

// Pending re-application of policy: the time as bare text.
int set_xattr_reapply_policy(const char *path, char *reapply_val, int flags);
int remove_xattr_reapply_policy(const char *path);
int set_xattr_reapply_policy_fd(const char *path, int fd, const char *reapply_val, int flags);
int remove_xattr_reapply_policy_fd(const char *path, int fd);

// Outcome of the last ingestion as bare decimal text; unchanged text is not written again.
// ingest_val and indexerror_val of the getters hold INGEST_BUF_SIZE bytes.
int set_xattr_ingest(const char *path, char *ingest_val, int flags);
int get_xattr_ingest(const char *path, char *ingest_val, int *found);
int get_xattr_indexerror(const char *path, char *indexerror_val, int *found);
// The getters and the setter above on the open document fd.
int set_xattr_ingest_fd(const char *path, int fd, const char *ingest_val, int flags);
int get_xattr_ingest_fd(const char *path, int fd, char *ingest_val, int *found);
int get_xattr_indexerror_fd(const char *path, int fd, char *indexerror_val, int *found);

// Marker of a multi-step change in progress (empty value).
int set_xattr_indef_atomic(const char *path, int fd);
int is_xattr_indef_atomic(const char *path, int fd, int *found);
int remove_xattr_indef_atomic(const char *path, int fd);

#endif
