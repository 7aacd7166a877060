// dorn_wire.h - how libdorn carries a dorn_fcntl request to dornfs and what dornfs answers.
//
// Private to platform/dornfs: callers see only dorn.h. A request travels as one ioctl whose command
// number encodes its size and direction (_IOWR, 40 bytes), so the kernel's FUSE layer copies the
// whole buffer to dornfs and the answered buffer back, also when the request is refused. A refusal
// comes back as a negative ioctl result (-errno) with errReasonCode and errorOffset filled in.
#ifndef DORN_WIRE_H
#define DORN_WIRE_H

#include <linux/ioctl.h>
#include <stdint.h>

#include "dorn.h"

#define DORN_IOC_FCNTL _IOWR('d', 0x5a, char[DORN_FCNTL_REQUEST_LENGTH])

// The inode scan's question, asked of the mount's root directory: the first inode number >= from (and
// < term when term is not 0) with its generation; found 0 when there is none. largest is the largest
// inode number of the file system.
struct dorn_wire_next_inode {
  uint32_t from;
  uint32_t term;
  uint32_t inode;
  uint32_t generation;
  uint32_t largest;
  int32_t found;
};
#define DORN_IOC_NEXT_INODE _IOWR('d', 0x5b, struct dorn_wire_next_inode)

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
