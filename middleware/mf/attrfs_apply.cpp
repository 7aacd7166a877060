// Applying a written metafile: the written text is compared with the document's current metafile (no
// system field may change), the caller's right to change the document is decided, and each field of the
// text is carried out in turn, last element first: user fields become extended attributes, event fields
// call the retention services, and user fields the text no longer holds are removed. A committed document
// counts as read-only whatever its mode, and only root releases its holds.
//
// The changes act on the document that the write's identity check saw: it is opened once, beneath the
// collection mount without following any symbolic link, and must still be the file of the check (device and
// inode); the current metafile and every user field are read and written through that descriptor. The
// retention services open it the same way by its path.
#include "QDOMetaFileParser.h"
#include "attrfs.h"
#include "attrfs_handoff.h"
#include "attrfs_identity.h"
#include "mf_field_helpers.h"
#include "mw_indexing_helper.h"
#include "mw_logging.h"
#include "mw_open_beneath.h"
#include "retention.h"
#include "retention_int.h"
#include "rm_audit.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr size_t kUserValueMax = 1024;
constexpr size_t kHoldNameMax = 30;
constexpr size_t kClassNameMax = 63;

bool is(const char *text, const char *expected) { return text != nullptr && strcmp(text, expected) == 0; }

// Owns a parsed field list.
struct ListGuard {
    FIELDLIST *list = nullptr;
    ~ListGuard() { ReleaseFieldsList(list); }
};

// Owns the descriptor of the document being changed.
struct FdGuard {
    int fd = -1;
    ~FdGuard()
    {
        if (fd >= 0)
            close(fd);
    }
};

void reindex(const char *path, int fd)
{
    int rc_errno = 0;
    int rc = flag_for_reindex_fd(fd, &rc_errno);
    if (rc != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error flagging '%s' for reindexing: %s. failure code: %d", WVX_STRING, path,
                 WVX_STRING, strerror(rc_errno), WVX_INT, rc);
}

// Reads a user attribute of the document open as fd into value (kUserValueMax bytes); its length, -1 when
// absent, -2 on error.
ssize_t read_user_attr(const char *path, int fd, const std::string &attr, char *value)
{
    ssize_t n = fgetxattr(fd, attr.c_str(), value, kUserValueMax);
    if (n >= 0)
        return n;
    if (errno == ENODATA)
        return -1;
    MW_MSG(WVX_LEVEL_ERROR, 5010, "Error retrieving extended attributes for file: %1s.", WVX_STRING, path);
    return -2;
}

// 0 when the document open as fd is not committed; -1 (traced with what) when it is or cannot be told.
int refuse_if_committed(int fd, const char *name, const char *what)
{
    int immutable = 0;
    if (getImmutable(fd, &immutable) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Binding field [%s] already exists, and unable to determine if file is committed; %s.",
                 WVX_STRING, name, WVX_STRING, what);
        return -1;
    }
    if (immutable) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Binding field [%s] already exists and file is committed; %s.", WVX_STRING,
                 name, WVX_STRING, what);
        return -1;
    }
    return 0;
}

int apply_user_field(const char *path, int fd, FIELD *field)
{
    const char *value = field->value != nullptr ? field->value : "";
    size_t length = strlen(value);
    if (length > kUserValueMax) {
        MW_MSG(WVX_LEVEL_ERROR, 5035, "User-defined field %1s value for file %2s exceeds maximum length of %3d.",
               WVX_STRING, field->name, WVX_STRING, path, WVX_INT, static_cast<int>(kUserValueMax));
        return -1;
    }
    int rc = enforce_types(field);
    if (rc != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Return code from enforce_types=[%d]", WVX_INT, rc);
        return -1;
    }
    std::string attr = std::string("user.") + field->name;
    char current[kUserValueMax];
    ssize_t current_len = read_user_attr(path, fd, attr, current);
    if (current_len == -2)
        return -1;
    if (current_len >= 0) {
        if (static_cast<size_t>(current_len) == length && memcmp(current, value, length) == 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Field [%s] setting same value. Not setting", WVX_STRING, field->name);
            return 0;
        }
        if (is(field->binding, "true") && refuse_if_committed(fd, field->name, "not updating value") != 0)
            return -1;
    }
    if (fsetxattr(fd, attr.c_str(), value, length, 0) != 0) {
        if (errno == ENOSPC)
            MW_MSG(WVX_LEVEL_ERROR, 5040, "Unable to write value for field %1s to file %2s. Inode out of space.",
                   WVX_STRING, attr.c_str(), WVX_STRING, path);
        else
            MW_MSG(WVX_LEVEL_ERROR, 5041, "Unable to write value for field %1s to file %2s.", WVX_STRING, attr.c_str(),
                   WVX_STRING, path);
        return -1;
    }
    reindex(path, fd);
    return 0;
}

// The duration of a retention event, or nothing after its message.
std::optional<time_t> event_duration(FIELD *field)
{
    if (field->value == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5036, "No value specified for event %1s.", WVX_STRING, field->name);
        return std::nullopt;
    }
    errno = 0;
    long duration = isNumeric(field->value) ? strtol(field->value, nullptr, 10) : 0;
    if (!isNumeric(field->value) || errno == ERANGE) {
        MW_MSG(WVX_LEVEL_ERROR, 5037, "Invalid value format for event %1s.", WVX_STRING, field->name);
        return std::nullopt;
    }
    return static_cast<time_t>(duration);
}

// A hold or class name within max characters, or NULL after its message.
const char *event_name(FIELD *field, size_t max, int no_value_level)
{
    if (field->value == nullptr) {
        MW_MSG(no_value_level, 5036, "No value specified for event %1s.", WVX_STRING, field->name);
        return nullptr;
    }
    if (strlen(field->value) > max) {
        MW_MSG(WVX_LEVEL_ERROR, 5038, "Event %1s field value entered exceeds maximum length of %2d.", WVX_STRING,
               field->name, WVX_INT, static_cast<int>(max));
        return nullptr;
    }
    return field->value;
}

// Whether the document open as fd is known to be committed.
bool is_committed(int fd)
{
    int immutable = 0;
    return getImmutable(fd, &immutable) == 0 && immutable != 0;
}

// Commits the document unless it is immutable already; 0 or -1 after message 5013.
int commit_if_needed(const char *path, int fd)
{
    if (is_committed(fd))
        return 0;
    if (commit(col_mnt, path) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5013, "Error committing file: %1s.", WVX_STRING, path);
        return -1;
    }
    MW_MSG(WVX_LEVEL_INFO, 5022, "File %1s committed.", WVX_STRING, path);
    return 0;
}

// Releasing a hold of a committed document is root's alone: a hold that the document's owner could lift
// would protect nothing. Anyone else's release is refused and recorded like a failed release, before any
// change. True when refused.
bool release_refused(const char *path, int fd, uid_t caller, const char *hold)
{
    if (caller == 0 || !is_committed(fd))
        return false;
    char component[] = "RETENTION MANAGER";
    char attempt[] = "QDO_EVENT_EXT_REMOVEHOLD_ATTEMPT";
    char failed[] = "QDO_EVENT_EXT_REMOVEHOLD_FAILED";
    audit_external_event(col_mnt, path, component, attempt, nullptr);
    audit_external_event(col_mnt, path, component, failed, nullptr);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Hold [%s] of committed file [%s] may be released by root only; ctx uid=[%d]",
             WVX_STRING, hold, WVX_STRING, path, WVX_INT, static_cast<int>(caller));
    return true;
}

int apply_event(const char *path, int fd, uid_t caller, FIELD *field)
{
    const char *name = field->name;
    if (is(name, "_EVENT_commit_"))
        return commit_if_needed(path, fd);
    if (is(name, "_EVENT_commit_and_applypolicy_")) {
        if (sync_inode(path) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to sync inode for [%s]. Aborting commit_and_applypolicy.",
                     WVX_STRING, path);
            return -1;
        }
        if (commit_if_needed(path, fd) != 0)
            return -1;
        if (apply_retention(col_mnt, path) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to apply retention for [%s]. Aborting commit_and_applypolicy.",
                     WVX_STRING, path);
            return -1;
        }
        return 0;
    }
    if (is(name, "_EVENT_setEventRetention_") || is(name, "_EVENT_setRetention_")) {
        std::optional<time_t> duration = event_duration(field);
        if (!duration)
            return -1;
        bool event_based = is(name, "_EVENT_setEventRetention_");
        int rc = event_based ? setEventRetention(col_mnt, path, *duration)
                             : setTimeBasedRetention(col_mnt, path, *duration, 0);
        if (rc < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 5014, "Error setting retention for file: %1s.", WVX_STRING, path);
            return -1;
        }
        if (event_based)
            MW_MSG(WVX_LEVEL_INFO, 5028, "Event retention set for file: %1s.", WVX_STRING, path);
        else
            MW_MSG(WVX_LEVEL_INFO, 5023, "Retention set for file: %1s.", WVX_STRING, path);
        return 0;
    }
    if (is(name, "_EVENT_triggerEvent_")) {
        if (triggerEvent(col_mnt, path) < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 5015, "Error triggering event for file: %1s.", WVX_STRING, path);
            return -1;
        }
        MW_MSG(WVX_LEVEL_INFO, 5024, "Event triggered for file: %1s.", WVX_STRING, path);
        return 0;
    }
    if (is(name, "_EVENT_hold_") || is(name, "_EVENT_release_")) {
        const char *hold = event_name(field, kHoldNameMax, WVX_LEVEL_ERROR);
        if (hold == nullptr)
            return -1;
        bool place = is(name, "_EVENT_hold_");
        bool refused = !place && release_refused(path, fd, caller, hold);
        if (refused || (place ? addHold(col_mnt, path, hold) : removeHold(col_mnt, path, hold)) < 0) {
            if (place)
                MW_MSG(WVX_LEVEL_ERROR, 5016, "Error placing hold \"%1s\" on file: %2s.", WVX_STRING, hold, WVX_STRING, path);
            else
                MW_MSG(WVX_LEVEL_ERROR, 5017, "Error releasing hold \"%1s\" on file: %2s.", WVX_STRING, hold, WVX_STRING,
                       path);
            return -1;
        }
        if (place)
            MW_MSG(WVX_LEVEL_INFO, 5025, "Hold \"%1s\" placed on file: %2s.", WVX_STRING, hold, WVX_STRING, path);
        else
            MW_MSG(WVX_LEVEL_INFO, 5026, "Hold \"%1s\" released for file: %2s.", WVX_STRING, hold, WVX_STRING, path);
        reindex(path, fd);
        return 0;
    }
    if (is(name, "_EVENT_setServiceClass_")) {
        const char *service_class = event_name(field, kClassNameMax, WVX_LEVEL_INFO);
        if (service_class == nullptr)
            return -1;
        std::string copy = service_class;
        if (setManagementClass(col_mnt, path, copy.data()) < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 5018, "Error setting service class \"%1s\" on file: %2s.", WVX_STRING,
                   service_class, WVX_STRING, path);
            return -1;
        }
        MW_MSG(WVX_LEVEL_INFO, 5027, "Service class \"%1s\" set for file: %2s.", WVX_STRING, service_class, WVX_STRING,
               path);
        reindex(path, fd);
        return 0;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unknown event [%s] entered. Ignoring.", WVX_STRING, name);
    return 0;
}

// Whether a system value of the written text differs from the current one.
bool same_value(const char *a, const char *b) { return (a == nullptr && b == nullptr) || (a && b && strcmp(a, b) == 0); }

} // namespace

int checkSystemFields(FIELDLIST *currentFields, FIELDLIST *newFields)
{
    if (currentFields == nullptr)
        return 0;
    if (newFields == nullptr)
        return -1;
    for (FIELDLIST *n = currentFields; n != nullptr; n = n->next) {
        FIELD *current = n->pField;
        if (!is(current->field_type, "system"))
            continue;
        FIELD *written = get_field_for_name(current->name, newFields);
        if (written == nullptr || !same_value(current->value, written->value))
            return -1;
    }
    return 0;
}

int delete_xattrs(const char *path, int fd, FIELDLIST *field_list)
{
    std::string template_path = attrfs_utility_path(MF_TEMPLATE_FILE);
    struct stat st;
    if (stat(template_path.c_str(), &st) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5005, "Cannot locate file: %1s.", WVX_STRING, template_path.c_str());
        return -1;
    }
    ListGuard templ;
    if (GetFieldsList(template_path.c_str(), &templ.list) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5031, "Error getting metadata fields list.");
        return -1;
    }
    for (FIELDLIST *n = templ.list; n != nullptr; n = n->next) {
        FIELD *field = n->pField;
        if (!is(field->field_type, "user") || is_field_in_list(field, field_list))
            continue;
        std::string attr = std::string("user.") + field->name;
        char current[kUserValueMax];
        ssize_t found = read_user_attr(path, fd, attr, current);
        if (found == -2)
            return -1;
        if (found == -1)
            continue;
        bool hidden = is(field->treatasdeleted, "true");
        if (is(field->binding, "true") && !hidden && refuse_if_committed(fd, field->name, "not removing value") != 0)
            return -1;
        if (fremovexattr(fd, attr.c_str()) != 0) {
            MW_MSG(WVX_LEVEL_ERROR, 5042, "Error removing extended attribute for file: %1s.", WVX_STRING, path);
            return -1;
        }
        if (!hidden)
            reindex(path, fd);
    }
    return 0;
}

int attrfs_parse_mf(const char *path, char *mf_path, struct stat *st)
{
    MW_TRACE_ENTER();
    mf::getAndSetLogLevels(col_mnt);
    attrfs_pause_before_apply();
    // The document must still be the one the write's check saw.
    FdGuard doc;
    doc.fd = mw_open_beneath(col_mnt, path);
    struct stat now;
    if (doc.fd < 0 || fstat(doc.fd, &now) != 0 || now.st_ino != st->st_ino || now.st_dev != st->st_dev) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "File [%s] changed since the metafile write began.", WVX_STRING, path);
        return -1;
    }
    std::unique_ptr<char[]> current_text(new (std::nothrow) char[MF_BUFFER_SIZE]);
    if (current_text == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return -1;
    }
    attrfs_build_mf(current_text.get(), MF_BUFFER_SIZE, nullptr, path, doc.fd);
    ListGuard current, written;
    if (ParseMetaBuffer(current_text.get(), &current.list) != 0 || ParseMetaFile(mf_path, &written.list) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5011, "Metafile parsing error: %1s.", WVX_STRING, path);
        return -1;
    }
    if (checkSystemFields(current.list, written.list) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5039,
               "A _SYSTEM_ field has been modified.  Please add the proper _EVENT_ tag in order to update system values.");
        return -1;
    }

    std::optional<CallerIdentity> caller;
    struct fuse_context *ctx = fuse_get_context();
    uid_t ctx_uid = ctx != nullptr ? ctx->uid : 0;
    // A committed document is read-only whatever its mode says (the file system refuses every write), so
    // its retention is changed as for a document without write bits.
    if ((st->st_mode & 0222) && !is_committed(doc.fd)) {
        caller.emplace();
    } else if (ctx_uid != st->st_uid && ctx_uid != getuid()) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "File [%s] is read only; file uid=[%d], ctx uid=[%d]", WVX_STRING, path,
                 WVX_INT, static_cast<int>(st->st_uid), WVX_INT, static_cast<int>(ctx_uid));
        return -1;
    }

    for (FIELDLIST *n = written.list; n != nullptr; n = n->next) {
        FIELD *field = n->pField;
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "field name=%s field_type=%s value=%s binding=%s", WVX_STRING, field->name,
                 WVX_STRING, field->field_type ? field->field_type : "", WVX_STRING, field->value ? field->value : "",
                 WVX_STRING, field->binding ? field->binding : "");
        int rc = 0;
        if (is(field->field_type, "user"))
            rc = apply_user_field(path, doc.fd, field);
        else if (is(field->field_type, "event"))
            rc = apply_event(path, doc.fd, ctx_uid, field);
        if (rc != 0)
            return -1;
        // A committed document is no longer writable by the caller; the rest runs as the daemon.
        if (is(field->name, "_EVENT_commit_") && caller)
            caller->restore();
    }
    if (delete_xattrs(path, doc.fd, written.list) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "An error occurred while attempting to remove EAs for path [%s]", WVX_STRING, path);
        return -1;
    }
    MW_TRACE_EXIT();
    return 0;
}

void attrfs_pause_before_apply(void)
{
    const char *fifo = getenv("VEMK_MF_PAUSE_BEFORE_APPLY");
    if (fifo == nullptr || fifo[0] == '\0')
        return;
    int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}
