// The six operations through which the retention services read and set the cluster file system's
// per-file retention state: immutable flag, indefinite-retention flag and expiration time.
#include "retention_int.h"

#include "mw_dorn_helper.h"

namespace
{

// Sets both flags in one DORN_REQ_SET_IMMUTABLE request; setImmutable and setIndefinite pass
// DORN_UNCHANGED for the flag they do not set. Any nonzero result of dorn_fcntl becomes -1.
int setImmutableIndefiniteBits(int fd, int immutable, int indefinite)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_SET_IMMUTABLE);
    req.rec.setImmutable.setImmutable = immutable;
    req.rec.setImmutable.setIndefiniteRetention = indefinite;
    return dorn_fcntl(fd, &req) == 0 ? 0 : -1;
}

// One DORN_REQ_GET_IMMUTABLE request yields both flags; either out pointer may be NULL to skip it,
// and on failure neither is written.
int getImmutableIndefiniteBits(int fd, int *immutable, int *indefinite)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_GET_IMMUTABLE);
    if (dorn_fcntl(fd, &req) != 0)
        return -1;
    if (immutable != nullptr)
        *immutable = req.rec.getImmutable.immutable;
    if (indefinite != nullptr)
        *indefinite = req.rec.getImmutable.indefiniteRetention;
    return 0;
}

} // namespace

// *expTime is zeroed before the request, so a failed request leaves 0 rather than whatever the
// caller had there.
int getExpirationTime(int fd, time_t *expTime)
{
    *expTime = 0;
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_GET_EXPTIME);
    if (dorn_fcntl(fd, &req) != 0)
        return -1;
    *expTime = static_cast<time_t>(req.rec.getExpTime.expTime);
    return 0;
}

int setExpirationTime(int fd, time_t expTime)
{
    mw_dorn_request_t req;
    mw_dorn_request_init(&req, DORN_REQ_SET_EXPTIME);
    req.rec.setExpTime.expTime = expTime;
    return dorn_fcntl(fd, &req) == 0 ? 0 : -1;
}

int setImmutable(int fd)
{
    // Only raises the immutable flag; nothing in this file clears it.
    return setImmutableIndefiniteBits(fd, 1, DORN_UNCHANGED);
}

int getImmutable(int fd, int *immutable)
{
    return getImmutableIndefiniteBits(fd, immutable, nullptr);
}

int setIndefinite(int fd, int indefinite)
{
    return setImmutableIndefiniteBits(fd, DORN_UNCHANGED, indefinite);
}

int getIndefinite(int fd, int *indefinite)
{
    return getImmutableIndefiniteBits(fd, nullptr, indefinite);
}
