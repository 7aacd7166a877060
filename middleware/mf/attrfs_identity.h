// Running part of an operation as the FUSE caller: the thread's file-system user and group become the
// caller's for the guard's lifetime (or until restore), so the host judges access as for the caller.
// The identity belongs to the calling thread only; the daemon runs as root, which the switch requires.
#ifndef ATTRFS_IDENTITY_H
#define ATTRFS_IDENTITY_H

#define FUSE_USE_VERSION 26
#include <fuse.h>
#include <sys/fsuid.h>

class CallerIdentity {
public:
    CallerIdentity()
    {
        struct fuse_context *ctx = fuse_get_context();
        uid_ = ctx != nullptr ? ctx->uid : 0;
        gid_ = ctx != nullptr ? ctx->gid : 0;
        // The group first: once the user is no longer root, a change of group could be refused.
        prev_gid_ = setfsgid(gid_);
        prev_uid_ = setfsuid(uid_);
    }
    ~CallerIdentity() { restore(); }
    CallerIdentity(const CallerIdentity &) = delete;
    CallerIdentity &operator=(const CallerIdentity &) = delete;

    // Back to the daemon's identity; later calls do nothing.
    void restore()
    {
        if (!active_)
            return;
        setfsuid(prev_uid_);
        setfsgid(prev_gid_);
        active_ = false;
    }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    uid_t uid_;
    gid_t gid_;
    int prev_uid_;
    int prev_gid_;
    bool active_ = true;
};

#endif
