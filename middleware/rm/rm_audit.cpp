// Audit events from within a program: fills the event request and hands it to the raw-log insertion.
#include "rm_audit.h"

#include "mw_uniquenodeid.h"
#include "qdo_log_event.h"

#include <cstdio>
#include <cstring>
#include <mutex>

// Buffer for this process's node id, filled by process_node_id; b_uniquenodeid_initialized is its
// flag, and a nonzero flag makes process_node_id use the buffer as it stands instead of looking
// the id up.
char g_uniquenodeid[1024];
int b_uniquenodeid_initialized;

namespace
{

// Program name printed in the usage messages of insert_external_audit_event.
const char kUsageProgram[] = "auditpost";

// Fills the node id once per process, even when several threads record their first events at once.
const char *process_node_id()
{
    static std::once_flag once;
    // The flag test inside call_once means a buffer already marked filled is not looked up again,
    // and every later call skips the lambda entirely; an id lookup that left the buffer empty
    // stays empty for the process.
    std::call_once(once, [] {
        if (!b_uniquenodeid_initialized) {
            get_uniquenodeid(g_uniquenodeid, sizeof g_uniquenodeid);
            b_uniquenodeid_initialized = 1;
        }
    });
    return g_uniquenodeid;
}

} // namespace

int insert_external_audit_event(const char *colmnt, const char *event_type, const char *component, const char *nodeId,
                                const char *path, const char *kv_list, const char *return_code, const char *uid,
                                const char *gid)
{
    // Only event_type and component are required; colmnt, nodeId, path, kv_list, return_code, uid
    // and gid may each be null.
    if (event_type == nullptr || component == nullptr) {
        fprintf(stderr, "\n-%s: Options -c, -t, and -a or -m are required.", kUsageProgram);
        fprintf(stderr, "\n-%s: To display help, type: %s -h\n", kUsageProgram, kUsageProgram);
        return -1;
    }
    // Only the start of the type is compared against the prefix; whatever follows it is not
    // checked here.
    if (strncmp(event_type, QDO_EVENT_TYPE_PREFIX, strlen(QDO_EVENT_TYPE_PREFIX)) != 0) {
        fprintf(stderr, "\n-%s: Type value must begin with %s\n", kUsageProgram, QDO_EVENT_TYPE_PREFIX);
        return -1;
    }
    // nodeId may point into this buffer, so the event must be inserted before the function
    // returns.
    char looked_up[1024];
    if (nodeId == nullptr) {
        get_uniquenodeid(looked_up, sizeof looked_up);
        nodeId = looked_up;
    }
    // Positional aggregate initialization: the order of these values must match the member order
    // of qdo_log_event.
    qdo_log_event event = {event_type, uid, gid, colmnt, kv_list, path, component, return_code, nodeId};
    // A null collection mount inserts the event into every collection; otherwise only into the one
    // named by colmnt.
    if (colmnt == nullptr)
        return insertEventForAllCollections(&event, 0) == 0 ? 0 : -1;
    return insertEvent(&event) == 0 ? 0 : -1;
}

int audit_external_event(const char *collection_mount, const char *path, char *component_name, char *event_type,
                         char *key_value_string)
{
    // The cached id of the process; an empty id fails before any insertion. return_code, uid and
    // gid are passed as null.
    const char *node_id = process_node_id();
    if (node_id[0] == '\0')
        return -1;
    return insert_external_audit_event(collection_mount, event_type, component_name, node_id, path, key_value_string,
                                       nullptr, nullptr, nullptr) == 0
               ? 0
               : -1;
}
