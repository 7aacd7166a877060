// Internal services of the retention operations: the cluster file system's per-file retention state,
// the collection's compliance mode and its service-class file.
//
// The file-system operations work on a descriptor of the document (read-only is enough), build one
// dorn_fcntl request each, log nothing and return 0, or -1 with errno as the platform left it; callers
// report failures with their own messages. All are stateless and safe from any thread; callers serialise
// changes of one document with its surrogate lock (rm_locking.h).
#ifndef RETENTION_INT_H
#define RETENTION_INT_H

#include <time.h>

// Expiration time kept by the file system; *expTime is 0 before the call and the answer after success.
int getExpirationTime(int fd, time_t *expTime);
// Sets the expiration time; an earlier one than the current is refused with EINVAL.
int setExpirationTime(int fd, time_t expTime);
// Turns the immutable flag on, leaving indefinite retention as it is.
int setImmutable(int fd);
int getImmutable(int fd, int *immutable);
// Turns indefinite retention on (1) or off (0), leaving the immutable flag as it is.
int setIndefinite(int fd, int indefinite);
int getIndefinite(int fd, int *indefinite);

// Compliance mode of the collection holding path, as the sibling tool ShowRegime answers it: 0 with *mode
// 1 (compliant: event-based durations may not be shortened), 2 or 3; -1 after message 2644 otherwise.
int showRegime(const char *path, int *mode);

// The retention of one service class. A duration of -2 was not given.
typedef struct {
    int tm_flag;
    time_t tm_epoch;
    time_t tm_duration;
    time_t ev_duration;
    time_t ev_epoch;
    int ev_flag; // 1: apply event-based retention
} mgtclass_t;

#define MGTCLASS_DURATION_NOT_GIVEN (-2)

// Results of lookupManagementClass besides 0 and -1.
#define MGTCLASS_BAD_FORMAT (-43)
#define MGTCLASS_BAD_VALUE (-44)
#define MGTCLASS_NO_FILE (-46)
#define MGTCLASS_NOT_FOUND (-47)

// Path of the service-class file below a collection mount (joined with "/").
#define MGTCLASS_FILE "utility/config/.qdo.serviceclasses"

// Reads class from the collection's service-class file into *retention. Returns 0, -1 for a NULL
// argument, or one of the MGTCLASS_ results; errno tells why the file could not be opened.
int lookupManagementClass(const char *class_name, mgtclass_t *retention, const char *coll_mountpoint);

#endif
