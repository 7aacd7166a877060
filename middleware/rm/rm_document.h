// Helpers shared by the retention operations: opening a document, owning its descriptor and its
// surrogate lock, and the expiration arithmetic. Private to the retention modules.
#ifndef RM_DOCUMENT_H
#define RM_DOCUMENT_H

#include <time.h>

// Opens the regular file path read-only without following a symbolic link at path itself. Returns the
// descriptor, or -1 with errno (ELOOP for a symbolic link, EINVAL for anything but a regular file).
int rm_open_document(const char *path);

// rm_open_document, or -1 after message 2601.
int rm_open_document_or_report(const char *path);

// Opens the document that a change acts on: path resolved beneath the collection mount without following
// any symbolic link, a regular file (mw_open_beneath). The descriptor, or -1 after message 2601 (a NULL
// argument: message 2600).
int rm_open_beneath_or_report(const char *mount, const char *path);

// start + duration in seconds, or RM_TIME_MAX when duration is negative or the sum passes it
// (*saturated is then true).
time_t rm_expiration(time_t start, time_t duration, bool *saturated);

// Asks the indexer to re-index the document path, open as fd, unless during normal ingestion; a failure is
// only traced.
void rm_request_reindex(const char *path, int fd);

// The changes behind setTimeBasedRetention(NoLock), setEventRetention(NoLock) and setManagementClassName
// on the document already open as fd, so that one service (setManagementClass) opens it only once.
int rm_set_time_based_retention(const char *mount, const char *path, int fd, time_t duration, time_t epoch,
                                bool to_lock);
int rm_set_event_retention(const char *mount, const char *path, int fd, time_t duration, bool to_lock);
int rm_set_management_class_name(const char *path, int fd, const char *class_name);

// Owns an open descriptor and closes it at the end of the scope.
class ScopedFd
{
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd();
    ScopedFd(const ScopedFd &) = delete;
    ScopedFd &operator=(const ScopedFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Holds a document's surrogate lock from acquire() to the end of the scope.
class SurrogateLock
{
public:
    SurrogateLock() = default;
    ~SurrogateLock();
    SurrogateLock(const SurrogateLock &) = delete;
    SurrogateLock &operator=(const SurrogateLock &) = delete;
    // Takes the lock; false after message 2651.
    bool acquire(const char *mount, const char *path);

private:
    int fd_ = -1;
};

#endif
