// Builds the header and record frame of a dorn_fcntl request.
#include "mw_dorn_helper.h"

#include <cstring>

static_assert(sizeof(mw_dorn_request_t) == DORN_FCNTL_REQUEST_LENGTH, "header and one record, no padding");

void mw_dorn_request_init(mw_dorn_request_t *req, int structType)
{
    memset(req, 0, sizeof *req);
    req->hdr.totalLength = DORN_FCNTL_REQUEST_LENGTH;
    req->hdr.fcntlVersion = DORN_FCNTL_VERSION;
    // Every record begins with its length and type.
    req->rec.setImmutable.structLen = DORN_FCNTL_RECORD_LENGTH;
    req->rec.setImmutable.structType = structType;
}
