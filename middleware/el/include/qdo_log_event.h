// Audit events: the request record and the operations that send an event to a collection's raw audit log.
//
// An event is one line of key=value text that the audit library appends, as a user record, to the raw
// audit log of one collection on one node; the event log manager later turns the raw log into the
// collection's audit log. auditpost sends events from the command line; the retention services send them
// in process. No lock is taken: each call opens and closes its own audit channel.
#ifndef QDO_LOG_EVENT_H
#define QDO_LOG_EVENT_H

#include <string>

// One event request. NULL marks an absent field; the record points to the texts and owns none of them.
struct qdo_log_event {
    const char *type;      // event type, beginning with QDO_EVENT_TYPE_PREFIX (required)
    const char *uid;       // user id, decimal text
    const char *gid;       // group id, decimal text
    const char *colmnt;    // collection mount (required by insertEvent)
    const char *list;      // free key=value pairs separated by blanks, appended unchanged
    const char *path;      // path of the document the event refers to
    const char *component; // name of the reporting component (required)
    const char *rc;        // return or reason code, decimal text, may be negative
    const char *nodeId;    // the node's unique id (required)
};

#define QDO_EVENT_TYPE_PREFIX "QDO_EVENT_EXT_"

// Sends the event (type, component, colmnt and nodeId set) to the raw log of its collection and node.
// Returns 0 when the audit library accepted it, else -1 after message 7008. The text is never cut: an event
// whose record the audit library cannot hold is refused whole, so that the caller changes nothing.
int insertEvent(const qdo_log_event *event);

// Sends the event (every field but colmnt set) to every collection that list_groups lists, writing
// "Inserting event for collection '<mount>'" to standard output for each; a listed mount that is not a
// directory is skipped. With initialize_logs non-zero each event is logged in its collection's own logs
// (initLogs ... closeLogs), which only a program with no other logging may ask for. Returns -1 when the
// list cannot be read (reported on standard error) or any insertion failed, else 0; colmnt is NULL
// afterwards.
int insertEventForAllCollections(qdo_log_event *event, int initialize_logs);

// The event's text, whole however long its values are: "type=T component=C colmnt=M nodeid=N", then
// " path=P", " uid=U", " gid=G", " rc=R" and " LIST" for the fields present. A path holding a blank, a
// quote, a backslash or a byte outside 0x21-0x7E is written as the upper-case hex digits of its bytes, so
// that a file name can neither split the record nor forge an item; the other values are written unchanged.
// A text cut short would name another document, one that someone else may create. Throws std::bad_alloc.
std::string build_audit_event_message(const qdo_log_event *event);

// The raw log of colmnt and nodeId: "/" + colmnt + "/utility/raw_logs/" + nodeId + ".rawlog". Throws
// std::bad_alloc.
std::string build_collection_raw_log(const char *colmnt, const char *nodeId);

#endif
