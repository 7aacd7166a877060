/*
 * dorn.h - the cluster file system's programming interface as the middleware uses it.
 *
 * Two services of libdorn:
 *  - the per-file control call dorn_fcntl, which reads and sets a file's retention state
 *    (immutable flag, indefinite-retention flag, expiration time, append-only flag) with one
 *    40-byte request: a header followed by one record;
 *  - the inode scan, which lists the inodes of a mounted file system in ascending inode order
 *    with their generation numbers.
 *
 * Off a dornfs mount dorn_fcntl fails with the errno of the underlying ioctl (ENOTTY) and the
 * scan cannot be opened (EOPNOTSUPP). Every call is safe to use from several threads as long as
 * one scan is not shared between threads without a lock.
 */
#ifndef DORN_H
#define DORN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Request layout of dorn_fcntl ---------------------------------------------------------- */

/* Values of the header. */
#define DORN_FCNTL_VERSION        1
#define DORN_FCNTL_REQUEST_LENGTH 40 /* header + one record */
#define DORN_FCNTL_RECORD_LENGTH  24

/* Record types (structType). */
#define DORN_REQ_SET_IMMUTABLE   5000 /* dornSetImmutable_t */
#define DORN_REQ_GET_IMMUTABLE   5001 /* dornGetImmutable_t */
#define DORN_REQ_SET_EXPTIME     5002 /* dornSetExpTime_t */
#define DORN_REQ_GET_EXPTIME     5003 /* dornGetExpTime_t */
#define DORN_REQ_GET_APPENDONLY  5005 /* dornGetAppendOnly_t */

/* In a set-immutable request: leave this flag as it is. */
#define DORN_UNCHANGED (-1)

typedef struct {
  int totalLength;   /* DORN_FCNTL_REQUEST_LENGTH */
  int fcntlVersion;  /* DORN_FCNTL_VERSION */
  int errorOffset;   /* 0; on refusal the file system stores the offset of the field at fault */
  int fcntlReserved; /* 0 */
} dornFcntlHeader_t;

/* Turn each flag on (1), off (0) or leave it (DORN_UNCHANGED). Immutability cannot be turned off. */
typedef struct {
  int structLen;              /* DORN_FCNTL_RECORD_LENGTH */
  int structType;             /* DORN_REQ_SET_IMMUTABLE */
  int setImmutable;
  int setIndefiniteRetention;
  int errReasonCode;          /* 0; on refusal the errno of the refusal */
  int reserved;
} dornSetImmutable_t;

typedef struct {
  int structLen;
  int structType;             /* DORN_REQ_GET_IMMUTABLE */
  int immutable;              /* answer, 0 or 1 */
  int indefiniteRetention;    /* answer, 0 or 1 */
  int errReasonCode;
  int reserved;
} dornGetImmutable_t;

/* The expiration time never moves earlier: an earlier time is refused with EINVAL. */
typedef struct {
  int structLen;
  int structType;             /* DORN_REQ_SET_EXPTIME */
  int64_t expTime;            /* seconds since the epoch */
  int errReasonCode;
  int reserved;
} dornSetExpTime_t;

typedef struct {
  int structLen;
  int structType;             /* DORN_REQ_GET_EXPTIME */
  int64_t expTime;            /* answer; 0 when none was ever set */
  int errReasonCode;
  int reserved;
} dornGetExpTime_t;

typedef struct {
  int structLen;
  int structType;             /* DORN_REQ_GET_APPENDONLY */
  int appendOnly;             /* answer, 0 or 1 */
  int indefiniteRetention;    /* answer, 0 or 1 */
  int errReasonCode;
  int reserved;
} dornGetAppendOnly_t;

/*
 * Sends one request (a zeroed 40-byte buffer holding the header and one record) for the open
 * file fd; the answer fields and, on refusal, errReasonCode are filled in place.
 * Result 0, or -1 with errno set (EPERM: refused to this caller or by the file's state,
 * EINVAL: malformed request or an earlier expiration time).
 */
int dorn_fcntl(int fd, void *request);

/* ---- Inode scan ---------------------------------------------------------------------------- */

typedef struct dorn_fssnap_handle dorn_fssnap_handle_t; /* a mounted file system */
typedef struct dorn_fssnap_id dorn_fssnap_id_t;         /* an earlier snapshot; none are kept */
typedef struct dorn_iscan dorn_iscan_t;                 /* an open scan */

typedef struct {
  uint32_t inode;      /* inode number */
  uint32_t generation; /* changes when the inode number is used again for a new file */
} dorn_iattr_t;

/* The file system holding path; NULL with errno on failure. Free with dorn_free_fssnaphandle. */
dorn_fssnap_handle_t *dorn_get_fssnaphandle_by_path(const char *path);

/*
 * Opens a scan over every inode of the file system as it is now. prev_snap must be NULL
 * (EINVAL otherwise: no snapshots are kept); when max_inode is not NULL it receives the
 * largest inode number in use. NULL with errno on failure.
 */
dorn_iscan_t *dorn_open_inodescan(dorn_fssnap_handle_t *fssnap, const dorn_fssnap_id_t *prev_snap,
                                  uint32_t *max_inode);

/* Positions the scan so that the next record is the first with an inode number >= ino. 0 or -1. */
int dorn_seek_inode(dorn_iscan_t *iscan, uint32_t ino);

/*
 * Next record in ascending inode order: *iattr points at it (valid until the next call on the
 * scan), or is NULL at the end. term_ino, when not 0, ends the scan before the first inode
 * number >= term_ino, so seek(i) and next(i + 1) give inode i alone. 0, or -1 with errno.
 */
int dorn_next_inode(dorn_iscan_t *iscan, uint32_t term_ino, const dorn_iattr_t **iattr);

void dorn_close_inodescan(dorn_iscan_t *iscan);
void dorn_free_fssnaphandle(dorn_fssnap_handle_t *fssnap);

#ifdef __cplusplus
}
#endif

#endif /* DORN_H */
