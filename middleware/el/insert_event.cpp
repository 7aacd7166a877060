// Sends one audit event to a collection's raw audit log through the audit library, for one collection or
// for every collection of the system.
#include "qdo_log_event.h"

#include "collection_mnt_list.h"
#include "el_logging.h"
#include "mw_logging.h"
#include "vemk_audit.h"

#include <cstdio>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kMsgInsertFailed = 7008;
const char kInsertFailedText[] = "Unable to insert audit event.";

const char *or_null(const char *value) { return value != nullptr ? value : "null"; }

void trace_request(const qdo_log_event *event)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Input options parsed. All mandatory options present.");
    const struct {
        const char *name;
        const char *value;
    } fields[] = {
        {"type", event->type},     {"uid", event->uid},   {"gid", event->gid},
        {"colmnt", event->colmnt}, {"list", event->list}, {"path", event->path},
        {"component", event->component}, {"rc", event->rc}, {"nodeId", event->nodeId},
    };
    for (const auto &field : fields)
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "%s: %s", WVX_STRING, field.name, WVX_STRING, or_null(field.value));
}

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Builds the text and the raw-log name first; both may throw std::bad_alloc, which is caught so
// that no exception leaves the function and no partial event is ever sent.
int insertEvent(const qdo_log_event *event)
{
    MW_TRACE_ENTER();
    trace_request(event);
    std::string message;
    std::string raw_log;
    try {
        message = build_audit_event_message(event);
        raw_log = build_collection_raw_log(event->colmnt, event->nodeId);
    } catch (const std::bad_alloc &) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to allocate the audit message.");
        MW_MSG(WVX_LEVEL_ERROR, kMsgInsertFailed, kInsertFailedText);
        MW_TRACE_EXIT();
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Logging audit message '%s' to file '%s'", WVX_STRING, message.c_str(), WVX_STRING,
             raw_log.c_str());

    // Each call opens its own audit channel and closes it before returning, so no state is kept
    // between calls.
    int fd = audit_open();
    if (fd < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Error opening communication channel with audit to log command '%s' to file '%s'", WVX_STRING,
                 message.c_str(), WVX_STRING, raw_log.c_str());
        MW_MSG(WVX_LEVEL_ERROR, kMsgInsertFailed, kInsertFailedText);
        MW_TRACE_EXIT();
        return -1;
    }
    int rc = audit_log_user_message(fd, AUDIT_USER, message.c_str(), nullptr, nullptr, nullptr, raw_log.c_str(), 1);
    int result = 0;
    // Only a positive result counts as accepted; zero or a negative code is traced with the code
    // and reported as message 7008.
    if (rc > 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Success logging audit message '%s' to file '%s'", WVX_STRING, message.c_str(),
                 WVX_STRING, raw_log.c_str());
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Error %d: returned from audit_log_user_message(message: '%s', logname_str: '%s')", WVX_INT, rc,
                 WVX_STRING, message.c_str(), WVX_STRING, raw_log.c_str());
        MW_MSG(WVX_LEVEL_ERROR, kMsgInsertFailed, kInsertFailedText);
        result = -1;
    }
    audit_close(fd);
    MW_TRACE_EXIT();
    return result;
}

// A failed insertion does not stop the loop: with three mounts where the second fails, the first
// and third still get the event and the result is -1.
int insertEventForAllCollections(qdo_log_event *event, int initialize_logs)
{
    char *mounts[COLLECTION_MNT_LIST_MAX];
    unsigned int count = 0;
    // On failure nothing is left allocated and count is unchanged, so the function returns without
    // freeing anything.
    if (getCollectionMntList(mounts, &count) != 0) {
        fprintf(stderr, "\n%s\n", "Error retrieving list of all collection mountpoints on the system.");
        return -1;
    }
    int result = 0;
    for (unsigned int i = 0; i < count; i++) {
        // The line is printed before the directory test, so a skipped mount also appears on
        // standard output.
        printf("Inserting event for collection '%s'\n", mounts[i]);
        // A listed mount that is not a directory is no collection to write to; it is skipped.
        if (!is_directory(mounts[i]))
            continue;
        // colmnt points into the list's storage, which is only valid until freeCollectionMntList;
        // this is why it is reset to nullptr at the end.
        event->colmnt = mounts[i];
        // The logs are set up and closed around each insertion, so each event is logged in the
        // logs of its own collection.
        if (initialize_logs)
            initLogs(event->colmnt, event->nodeId);
        int rc = insertEvent(event);
        if (initialize_logs)
            closeLogs();
        if (rc < 0)
            result = -1;
    }
    freeCollectionMntList(mounts, count);
    event->colmnt = nullptr;
    return result;
}
