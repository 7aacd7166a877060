// Running part of an operation as the FUSE caller: the thread's file-system user and group and its
// supplementary groups become the caller's for the guard's lifetime (or until restore), so the host judges
// access as for the caller. The daemon runs as root, which the switch requires, and drops its own
// supplementary groups at start (attrfs_drop_own_groups), so none of them ever counts for a caller.
//
// Every part of the identity belongs to the calling thread only: setfsuid and setfsgid are per thread, and
// the groups are set with the raw system call, which (unlike the C library's setgroups, which changes every
// thread of the process) changes only the calling thread. Not copyable; one guard per operation.
#ifndef ATTRFS_IDENTITY_H
#define ATTRFS_IDENTITY_H

#define FUSE_USE_VERSION 26
#include <fuse.h>
#include <sys/types.h>

#include <vector>

class CallerIdentity {
public:
    CallerIdentity();
    ~CallerIdentity() { restore(); }
    CallerIdentity(const CallerIdentity &) = delete;
    CallerIdentity &operator=(const CallerIdentity &) = delete;

    // Back to the daemon's identity; later calls do nothing.
    void restore();
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    uid_t uid_;
    gid_t gid_;
    int prev_uid_;
    int prev_gid_;
    std::vector<gid_t> prev_groups_;
    bool groups_set_;
    bool active_ = true;
};

// Drops the supplementary groups of the whole process; 0 or -1 with errno. Called once at start, before
// FUSE starts its threads.
int attrfs_drop_own_groups(void);

#endif
