// Builds the header and record frame of a dorn_fcntl request, and the per-file calls of the event log
// manager.
#include "mw_dorn_helper.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// The request is sent as one block of DORN_FCNTL_REQUEST_LENGTH bytes, so the struct must match
// that length exactly.
static_assert(sizeof(mw_dorn_request_t) == DORN_FCNTL_REQUEST_LENGTH, "header and one record, no padding");

void mw_dorn_request_init(mw_dorn_request_t *req, int structType)
{
    // Zeroing first leaves every field that a request type does not set at 0.
    memset(req, 0, sizeof *req);
    req->hdr.totalLength = DORN_FCNTL_REQUEST_LENGTH;
    req->hdr.fcntlVersion = DORN_FCNTL_VERSION;
    // Every record begins with its length and type.
    req->rec.setImmutable.structLen = DORN_FCNTL_RECORD_LENGTH;
    // The length and type are written through the setImmutable member, which serves every request
    // type.
    req->rec.setImmutable.structType = structType;
}

namespace {

// Sends req; on failure stores its reason code.
int send_request(int fd, mw_dorn_request_t *req, int *dorn_error_code)
{
    int rc = dorn_fcntl(fd, req);
    if (rc != 0)
        *dorn_error_code = req->rec.getAppendOnly.errReasonCode;
    return rc;
}

} // namespace

// On failure *b_append_only is left as it was; only *dorn_error_code is written.
int get_append_only(int fd, int *b_append_only, int *dorn_error_code)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_GET_APPENDONLY);
    int rc = send_request(fd, &req, dorn_error_code);
    if (rc == 0)
        *b_append_only = req.rec.getAppendOnly.appendOnly;
    return rc;
}

// Makes no dorn_fcntl call: it fails with -1 on a non-empty file, otherwise clears then restores
// the owner's write bit (0644 becomes 0444, then 0644 again). On any failure *dorn_error_code is
// -1 and rc is -errno, or -1 for the size check.
int set_append_only(int fd, int *dorn_error_code)
{
    struct stat st;
    int rc = 0;
    if (fstat(fd, &st) != 0)
        rc = -errno;
    else if (st.st_size != 0)
        rc = -1;
    else if (fchmod(fd, st.st_mode & 07777 & ~S_IWUSR) != 0 || fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)
        rc = -errno;
    if (rc != 0)
        *dorn_error_code = -1;
    return rc;
}

// *expTime is zeroed first, so a failed request leaves it 0.
int get_expiration_time(int fd, time_t *expTime, int *dorn_error_code)
{
    *expTime = 0;
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_GET_EXPTIME);
    int rc = send_request(fd, &req, dorn_error_code);
    if (rc == 0)
        *expTime = static_cast<time_t>(req.rec.getExpTime.expTime);
    return rc;
}

int set_expiration_time(int fd, time_t expTime, int *dorn_error_code)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_SET_EXPTIME);
    req.rec.setExpTime.expTime = expTime;
    return send_request(fd, &req, dorn_error_code);
}

int get_immutable(int fd, int *b_immutable, int *dorn_error_code)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_GET_IMMUTABLE);
    int rc = send_request(fd, &req, dorn_error_code);
    if (rc == 0)
        *b_immutable = req.rec.getImmutable.immutable;
    return rc;
}

// Sets only the immutable flag; DORN_UNCHANGED is passed for the indefinite-retention field.
int set_immutable(int fd, int *dorn_error_code)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_SET_IMMUTABLE);
    req.rec.setImmutable.setImmutable = 1;
    req.rec.setImmutable.setIndefiniteRetention = DORN_UNCHANGED;
    return send_request(fd, &req, dorn_error_code);
}
