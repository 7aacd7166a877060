// dorn_wire.h - how libdorn carries a dorn_fcntl request to dornfs and what dornfs answers.
//
// Private to platform/dornfs: callers see only dorn.h. A request travels as one ioctl whose command
// number encodes its size and direction (_IOWR, 40 bytes), so the kernel's FUSE layer copies the
// whole buffer to dornfs and the answered buffer back, also when the request is refused. A refusal
// comes back as a negative ioctl result (-errno) with errReasonCode and errorOffset filled in.
#ifndef DORN_WIRE_H
#define DORN_WIRE_H

#include <linux/ioctl.h>

#include "dorn.h"

#define DORN_IOC_FCNTL _IOWR('d', 0x5a, char[DORN_FCNTL_REQUEST_LENGTH])

// Offsets inside the request buffer.
#define DORN_OFF_TOTAL_LENGTH 0
#define DORN_OFF_VERSION 4
#define DORN_OFF_ERROR_OFFSET 8
#define DORN_OFF_RECORD 16
#define DORN_OFF_STRUCT_LEN (DORN_OFF_RECORD + 0)
#define DORN_OFF_STRUCT_TYPE (DORN_OFF_RECORD + 4)
#define DORN_OFF_VALUE1 (DORN_OFF_RECORD + 8)
#define DORN_OFF_VALUE2 (DORN_OFF_RECORD + 12)
#define DORN_OFF_REASON (DORN_OFF_RECORD + 16)

#endif
