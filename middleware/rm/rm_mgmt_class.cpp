// Service classes: applying a class's retention to a document and recording the class name.
#include "retention.h"

#include "retention_int.h"
#include "retention_int_xattr.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace
{

// Reports a failed lookup of the class in file; every failure gives -1.
int report_lookup_failure(int rc, int err, const char *path, const char *class_name, const std::string &file)
{
    char buf[256];
    // Each known lookup code gets its own message; any other code returns -1 without one.
    switch (rc) {
    case MGTCLASS_NO_FILE:
        MW_MSG(WVX_LEVEL_ERROR, 2634, "%1s: Could not open management class configuration file %2s. Errno %3d: %4s",
               WVX_STRING, path, WVX_STRING, file.c_str(), WVX_INT, err, WVX_STRING, strerror_r(err, buf, sizeof buf));
        break;
    case MGTCLASS_BAD_FORMAT:
        MW_MSG(WVX_LEVEL_ERROR, 2631, "%1s: Could not understand format of management class configuration file %2s",
               WVX_STRING, path, WVX_STRING, file.c_str());
        break;
    case MGTCLASS_BAD_VALUE:
        MW_MSG(WVX_LEVEL_ERROR, 2632, "%1s: Invalid values were found in management class configuration file %2s",
               WVX_STRING, path, WVX_STRING, file.c_str());
        break;
    case MGTCLASS_NOT_FOUND:
        MW_MSG(WVX_LEVEL_ERROR, 2633, "%1s: Management class '%2s' not found in management configuration file %3s",
               WVX_STRING, path, WVX_STRING, class_name, WVX_STRING, file.c_str());
        break;
    default:
        break;
    }
    return -1;
}

// Applies the class's retention and name to the document open as fd; the caller holds its surrogate lock.
int apply_class(const char *mount, const char *path, int fd, const char *class_name, const mgtclass_t &retention)
{
    // Epoch 0 makes the start the current time, and to_lock is false because the caller already
    // holds the lock.
    if (retention.tm_duration != MGTCLASS_DURATION_NOT_GIVEN &&
        rm_set_time_based_retention(mount, path, fd, retention.tm_duration, 0, false) != 0) {
        rm_msg_path(2626, "%1s: Failed to set management class due to an error setting time-based retention", path);
        return -1;
    }
    // The steps run in order and the first failure stops the rest, so time-based retention can be
    // set while the class name is not.
    if (retention.ev_flag == 1 && rm_set_event_retention(mount, path, fd, retention.ev_duration, false) != 0) {
        rm_msg_path(2627, "%1s: Failed to set management class due to an error setting event-based retention", path);
        return -1;
    }
    // The name is written last, so it is recorded only after both retentions succeeded.
    if (rm_set_management_class_name(path, fd, class_name) != 0) {
        rm_msg_path(2628, "%1s: Failed to set management class", path);
        return -1;
    }
    return 0;
}

} // namespace

int setManagementClass(const char *mount, const char *path, char *class_name)
{
    if (class_name == nullptr || path == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    // Only a found class (rc 0) is kept; no class (1) or a read error (below 0) goes on to apply
    // the class.
    if (b_is_normal_ingestion) {
        char current[CLASSNAME_BUF_SIZE];
        int rc = getManagementClassName(path, current);
        if (rc == 0) {
            RM_TRACE_MID("%s: keeping management class '%s' during normal ingest", WVX_STRING, path, WVX_STRING,
                         current);
            return 0;
        }
        if (rc < 0)
            RM_TRACE_MIN("%s: unable to read the current management class", WVX_STRING, path);
    }
    mgtclass_t retention;
    // The lookup runs before opening and locking, so errno still belongs to it when the report
    // below reads it.
    int rc = lookupManagementClass(class_name, &retention, mount);
    if (rc == -1) // a NULL argument, reported by the lookup
        return -1;
    if (rc != 0)
        return report_lookup_failure(rc, errno, path, class_name, std::string(mount) + "/" + MGTCLASS_FILE);
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    // The lock is held across all of apply_class's steps.
    SurrogateLock lock;
    if (!lock.acquire(mount, path))
        return -1;
    return apply_class(mount, path, doc.get(), class_name, retention);
}

int setManagementClassName(const char *path, const char *class_name)
{
    if (path == nullptr || class_name == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_document_or_report(path));
    if (doc.get() < 0)
        return -1;
    return rm_set_management_class_name(path, doc.get(), class_name);
}

int rm_set_management_class_name(const char *path, int fd, const char *class_name)
{
    char name[CLASSNAME_BUF_SIZE];
    // Names longer than MAX_CLASSNAME_LEN are cut; if the limit were 4, "gold-7" would be stored
    // as "gold".
    size_t len = strnlen(class_name, MAX_CLASSNAME_LEN);
    memcpy(name, class_name, len);
    name[len] = '\0';

    char current[CLASSNAME_BUF_SIZE];
    int found = 0;
    // A failed read is not fatal: the name is still written. An identical name returns without a
    // reindex request.
    if (get_xattr_classname_fd(path, fd, current, &found) != 0) {
        RM_TRACE_MIN("%s: unable to read the current management class", WVX_STRING, path);
    } else if (found && strcmp(current, name) == 0) {
        RM_TRACE_MID("Management class '%s' is already set (identically) for file '%s'.", WVX_STRING, name, WVX_STRING,
                     path);
        return 0;
    } else if (found && b_is_normal_ingestion) {
        RM_TRACE_MID("%s: keeping management class '%s' during normal ingest", WVX_STRING, path, WVX_STRING, current);
        return 0;
    }
    // The reindex is requested before the name is written, whether or not that write then
    // succeeds.
    rm_request_reindex(path, fd);
    return set_xattr_classname_fd(path, fd, name, 0);
}

int getManagementClassName(const char *path, char *classname)
{
    if (path == nullptr || classname == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    int found = 0;
    // Returns 0 when found, 1 with an empty string when no class is stored, and -1 on a null
    // argument or failed read.
    if (get_xattr_classname(path, classname, &found) != 0)
        return -1;
    if (!found)
        classname[0] = '\0';
    RM_TRACE_MID("%s: Management class(%d) = %s", WVX_STRING, path, WVX_INT, found, WVX_STRING, classname);
    return found ? 0 : 1;
}
