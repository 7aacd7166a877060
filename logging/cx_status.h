// cx_status.h - helpers shared by the portability layer's sources.
#ifndef CX_STATUS_H
#define CX_STATUS_H

#include <errno.h>

#include "cm_utils.h"

// The status of a system call that returned -1 and set errno.
inline CxStatus cxErrnoStatus() { return CxStatusError(errno); }
// The status of a call that returns 0 or an error number (the thread calls).
inline CxStatus cxResultStatus(int rc) { return rc == 0 ? CxStatusSuccess() : CxStatusError(rc); }

#endif
