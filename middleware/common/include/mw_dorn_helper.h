// The request buffer of the cluster file system's per-file control call dorn_fcntl.
//
// Every request the middleware sends is one zeroed 40-byte buffer: the 16-byte header followed by one
// 24-byte record. The retention services use it for the immutable, indefinite-retention and expiration
// requests; the event log manager for its append-only query.
#ifndef MW_DORN_HELPER_H
#define MW_DORN_HELPER_H

#include "dorn.h"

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

#endif
