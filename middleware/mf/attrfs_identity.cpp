// The caller's identity on a FUSE worker thread: user, group and supplementary groups.
#include "attrfs_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The FUSE caller's supplementary groups, from the kernel's record of the calling thread, read and parsed
// as fuse_getgroups does, but in one read of the record where that reads it twice whenever it is longer
// than 1 KiB, as it always is; empty (no group rights at all) when they cannot be read.
std::vector<gid_t> caller_groups(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%lu/task/%lu/status", static_cast<unsigned long>(pid),
             static_cast<unsigned long>(pid));
    std::vector<char> text(4096);
    for (;;) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        ssize_t n = read(fd, text.data(), text.size() - 1);
        close(fd);
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < text.size() - 1) {
            text[static_cast<size_t>(n)] = '\0';
            break;
        }
        text.resize(text.size() * 4); // the whole record did not fit: read it again, all of it
    }
    std::vector<gid_t> groups;
    const char *s = strstr(text.data(), "\nGroups:");
    if (s == nullptr)
        return groups;
    for (s += 8;;) {
        char *end;
        unsigned long gid = strtoul(s, &end, 0);
        if (end == s)
            break;
        groups.push_back(static_cast<gid_t>(gid));
        s = end;
    }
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
    // Setting no groups on a thread that has none changes nothing, and is skipped. A caller of uid 0 keeps
    // the daemon's capabilities, which override every right that a group could give: its groups, whose
    // reading costs a formatting of its whole status record, are not read.
    std::vector<gid_t> groups = ctx != nullptr && uid_ != 0 ? caller_groups(ctx->pid) : std::vector<gid_t>();
    groups_set_ = !groups.empty() || !prev_groups_.empty();
    if (groups_set_)
        set_thread_groups(groups);
    prev_gid_ = setfsgid(gid_);
    prev_uid_ = setfsuid(uid_);
}

void CallerIdentity::restore()
{
    if (!active_)
        return;
    setfsuid(prev_uid_);
    setfsgid(prev_gid_);
    if (groups_set_)
        set_thread_groups(prev_groups_);
    active_ = false;
}

int attrfs_drop_own_groups(void)
{
    return setgroups(0, nullptr);
}
