// dornfs_request.h - dornfs's answer to one dorn_fcntl request.
#ifndef DORNFS_REQUEST_H
#define DORNFS_REQUEST_H

#include <sys/types.h>

// Validates and answers the 40-byte request in `buf` (updated in place) for the backing file open
// on `fd`, on behalf of the caller `caller`. Get requests are answered to anyone who could open the
// file; set requests only to its owner and to root, and on an immutable file only root may turn indefinite
// retention off (owners may only tighten retention). 0, or -errno with errReasonCode (the errno)
// and, for a malformed request, errorOffset (the offset of the field at fault) filled in.
int dornfs_answer_request(int fd, uid_t caller, unsigned char *buf);

#endif
