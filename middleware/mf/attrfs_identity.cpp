// The caller's identity on a FUSE worker thread: user, group and supplementary groups.
#include "attrfs_identity.h"

#include <grp.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Groups of the calling thread; empty when they cannot be read.
std::vector<gid_t> thread_groups()
{
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    count = groups.empty() ? 0 : getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return groups;
}

// The FUSE caller's supplementary groups, read from the kernel's record of the calling process; empty
// (no group rights at all) when they cannot be read.
std::vector<gid_t> caller_groups()
{
    std::vector<gid_t> groups(32);
    int count = fuse_getgroups(static_cast<int>(groups.size()), groups.data());
    if (count > static_cast<int>(groups.size())) {
        groups.resize(static_cast<size_t>(count));
        count = fuse_getgroups(count, groups.data());
    }
    groups.resize(count > 0 && count <= static_cast<int>(groups.size()) ? static_cast<size_t>(count) : 0);
    return groups;
}

// Sets the calling thread's groups only.
void set_thread_groups(const std::vector<gid_t> &groups)
{
    syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data());
}

} // namespace

CallerIdentity::CallerIdentity() : prev_groups_(thread_groups())
{
    struct fuse_context *ctx = fuse_get_context();
    uid_ = ctx != nullptr ? ctx->uid : 0;
    gid_ = ctx != nullptr ? ctx->gid : 0;
    // Groups and group first: once the user is no longer root, a change of either could be refused.
    set_thread_groups(ctx != nullptr ? caller_groups() : std::vector<gid_t>());
    prev_gid_ = setfsgid(gid_);
    prev_uid_ = setfsuid(uid_);
}

void CallerIdentity::restore()
{
    if (!active_)
        return;
    setfsuid(prev_uid_);
    setfsgid(prev_gid_);
    set_thread_groups(prev_groups_);
    active_ = false;
}

int attrfs_drop_own_groups(void)
{
    return setgroups(0, nullptr);
}
