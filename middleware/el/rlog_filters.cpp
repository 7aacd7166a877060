// The loggability filters: which of the three outputs an event goes to.
#include "rlog_entry.h"

#include "mw_logging.h"

#include <cstdlib>
#include <cstring>

namespace {

// The check appends this name straight after the data directory, so its leading "/" is the
// separator after the directory and its trailing "." comes right before the UUID.
const char kHealthCheckName[] = "/audit_health_dummy_file.";

bool begins_with(const char *name, const char *prefix)
{
    // A null name never matches. An empty prefix matches every non-null name.
    return name != nullptr && strncmp(name, prefix, strlen(prefix)) == 0;
}

// Reports ".." only as a whole path component. "a/../b" and "a/.." count, but "a/..b" and "..." do
// not. Searching again from p + 1 also catches overlapping runs such as "...".
bool has_dotdot_component(const char *name)
{
    for (const char *p = strstr(name, ".."); p != nullptr; p = strstr(p + 1, "..")) {
        bool starts = p == name || p[-1] == '/';
        bool ends = p[2] == '\0' || p[2] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

// The UUID shape after the health-check name: 8, 4, 4, 4 and 12 characters of any kind separated by "-".
bool is_uuid_shaped(const char *text)
{
    // Checks lengths and dashes only, not hex digits. Text after the last 12 characters is
    // accepted, so anything may follow the UUID.
    static const int groups[] = {8, 4, 4, 4, 12};
    for (int g = 0; g < 5; g++) {
        for (int i = 0; i < groups[g]; i++) {
            if (*text++ == '\0')
                return false;
        }
        if (g < 4 && *text++ != '-')
            return false;
    }
    return true;
}

// The health-check file that root's audit test removes (and fails to remove) in the data directory.
bool is_health_check_file(const qdo_rlog_entry *entry, const char *name, const char *data_dir)
{
    // Only a call made with all four ids 0 whose exit text is exactly "-2" can qualify. Without a
    // data directory nothing is a health-check file.
    if (entry->uid != 0 || entry->euid != 0 || entry->gid != 0 || entry->egid != 0 || entry->exit == nullptr ||
        strcmp(entry->exit, "-2") != 0 || data_dir == nullptr)
        return false;
    size_t dir_len = strlen(data_dir);
    // The name must be longer than the directory plus one character, which keeps rest inside the
    // string. Callers first check the name is below data_dir.
    if (strlen(name) <= dir_len + 1)
        return false;
    const char *rest = name + dir_len;
    // sizeof minus 1 leaves out the terminator, so the UUID is read from just after the name's
    // final ".".
    return begins_with(rest, kHealthCheckName) && is_uuid_shaped(rest + sizeof kHealthCheckName - 1);
}

// names must end with a null entry, and entry->syscall must be non-null for strcmp.
bool syscall_is_one_of(const qdo_rlog_entry *entry, const char *const *names)
{
    for (; *names != nullptr; names++) {
        if (strcmp(entry->syscall, *names) == 0)
            return true;
    }
    return false;
}

// An explicit commit: a successful chmod that takes the owner-write bit away.
bool is_explicit_commit(const qdo_rlog_entry *entry)
{
    // The first three characters are skipped and the rest is read as octal. A mode text of exactly
    // three characters reads as 0, which never has the owner-write bit.
    if (entry->mode == nullptr || strlen(entry->mode) < 3)
        return false;
    unsigned long old_mode = strtoul(entry->mode + 3, nullptr, 8);
    // fchmodat(dirfd, path, mode, flags) carries the mode as its third argument. Every other call
    // is taken to carry it as the second, as chmod and fchmod do.
    uint64_t new_mode = strcmp(entry->syscall, "fchmodat") == 0 ? entry->a2 : entry->a1;
    // 0200 is the owner-write bit. Old 0644 with new 0444 is a commit; old 0444 with new 0444 is
    // not.
    return (old_mode & 0200) != 0 && (new_mode & 0200) == 0;
}

} // namespace

// Without a data directory everything counts. Otherwise the name needs data_dir followed by "/":
// for "/data", "/data2/x" and "/data" itself fail, and any ".." component fails too.
int is_below_data_dir(const char *name, const char *data_dir)
{
    if (data_dir == nullptr)
        return 1;
    size_t len = strlen(data_dir);
    return name != nullptr && strncmp(name, data_dir, len) == 0 && name[len] == '/' && !has_dotdot_component(name)
               ? 1
               : 0;
}

// Events with a file name are checked by prefix only. Events without one are audited only when
// they are system-time calls.
int is_auditloggable(const qdo_rlog_entry *entry, const char *data_dir)
{
    if (entry->fname != nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Checking '%s' for audit loggability\n", WVX_STRING, entry->fname);
        // A rename into or out of the data directory is audited by either name.
        if (data_dir == nullptr || begins_with(entry->fname, data_dir) || begins_with(entry->orig_fname, data_dir)) {
            MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' audit loggable\n", WVX_STRING, entry->fname);
            return 1;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' not audit loggable. Path does not start with '%s'\n", WVX_STRING,
                 entry->fname, WVX_STRING, data_dir);
        return 0;
    }
    return is_system_time_syscall(entry);
}

// The checks run in this order, and the first failure rejects the event. Chmods qualify only as
// explicit commits. Other calls qualify only when implicitness is 1 and they are in
// implicit_calls.
int is_changeloggable(const qdo_rlog_entry *entry, const char *data_dir, unsigned int implicitness,
                      unsigned int /*timeout*/, unsigned int *b_wasexplicitlycommitted)
{
    static const char *const implicit_calls[] = {"open", "openat", "creat", "rename", "renameat", "renameat2",
                                                 nullptr};
    *b_wasexplicitlycommitted = 0;
    const char *fname = entry->fname;
    if (!is_below_data_dir(fname, data_dir)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' not change loggable. Path does not start with '%s'\n", WVX_STRING,
                 fname, WVX_STRING, data_dir);
        return 0;
    }
    // A missing success field counts as a failure.
    if (entry->success == nullptr || strcmp(entry->success, "no") == 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' not change loggable. Operation did not succeed\n", WVX_STRING, fname);
        return 0;
    }
    if (is_rename_syscall(entry) && entry->orig_fname == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' not change loggable. Premature VFS audit record.\n", WVX_STRING, fname);
        return 0;
    }
    if (is_chmod_syscall(entry)) {
        if (!is_explicit_commit(entry)) {
            MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' not change loggable. Non-qualifying chmod.\n", WVX_STRING, fname);
            return 0;
        }
        *b_wasexplicitlycommitted = 1;
    } else if (implicitness != 1) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX,
                 "'%s' not change loggable. Non-qualifying syscall name '%s' for explicit commit collection.\n",
                 WVX_STRING, fname, WVX_STRING, entry->syscall);
        return 0;
    } else if (!syscall_is_one_of(entry, implicit_calls)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX,
                 "'%s' not change loggable. Non-qualifying syscall name '%s' for implicit commit collection.\n",
                 WVX_STRING, fname, WVX_STRING, entry->syscall);
        return 0;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "'%s' change loggable\n", WVX_STRING, fname);
    return 1;
}

// The old name is preferred, so for renames the document counts as deleted under the name it
// leaves.
int is_deleteloggable(const qdo_rlog_entry *entry, const char *data_dir)
{
    static const char *const deleting_calls[] = {"unlink", "unlinkat", "rename", "renameat", "renameat2", nullptr};
    // A rename takes the document away from its old name.
    const char *name = entry->orig_fname != nullptr ? entry->orig_fname : entry->fname;
    if (name == nullptr || !is_below_data_dir(name, data_dir))
        return 0;
    if (is_health_check_file(entry, name, data_dir))
        return 0;
    return syscall_is_one_of(entry, deleting_calls) ? 1 : 0;
}
