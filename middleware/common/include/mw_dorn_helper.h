// The request buffer of the cluster file system's per-file control call dorn_fcntl.
//
// Every request the middleware sends is one zeroed 40-byte buffer: the 16-byte header followed by one
// 24-byte record. The retention services use it for the immutable, indefinite-retention and expiration
// requests; the event log manager for its append-only query and the protection of the audit log.
#ifndef MW_DORN_HELPER_H
#define MW_DORN_HELPER_H

#include "dorn.h"

#include <ctime>

typedef struct {
    dornFcntlHeader_t hdr;
    union {
        dornSetImmutable_t setImmutable;
        dornGetImmutable_t getImmutable;
        dornSetExpTime_t setExpTime;
        dornGetExpTime_t getExpTime;
        dornGetAppendOnly_t getAppendOnly;
    } rec;
} mw_dorn_request_t;

// Clears req and fills the header (length 40, version 1) and the record's length and type; the caller
// fills the record's values.
void mw_dorn_request_init(mw_dorn_request_t *req, int structType);

// The per-file calls of the event log manager. Each returns 0 on success; on failure the non-zero result of
// dorn_fcntl (errno set) and the record's errReasonCode in *dorn_error_code. Stateless and thread-safe.

// *b_append_only = the file's append-only flag.
int get_append_only(int fd, int *b_append_only, int *dorn_error_code);
// Makes an empty regular file append-only: the file system does so when its owner-write bit is removed,
// which is then restored. -(errno) when the status or a mode change fails, -1 for a file that is not
// empty; *dorn_error_code is then -1.
int set_append_only(int fd, int *dorn_error_code);
// *expTime = 0 before the call, the file's expiration time on success.
int get_expiration_time(int fd, time_t *expTime, int *dorn_error_code);
// Sets the expiration time; an earlier one than the file's is refused with EINVAL.
int set_expiration_time(int fd, time_t expTime, int *dorn_error_code);
// *b_immutable = the immutable flag.
int get_immutable(int fd, int *b_immutable, int *dorn_error_code);
// Turns the immutable flag on, leaving indefinite retention unchanged.
int set_immutable(int fd, int *dorn_error_code);

#endif
