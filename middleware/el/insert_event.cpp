// Sends one audit event to a collection's raw audit log through the audit library.
#include "qdo_log_event.h"

#include "vemk_audit.h"

int insertEvent(const qdo_log_event *event)
{
    char message[AUDIT_EVENT_TEXT_SIZE];
    char raw_log[AUDIT_EVENT_TEXT_SIZE];
    build_audit_event_message(event, message);
    build_collection_raw_log(event->colmnt, event->nodeId, raw_log);

    int fd = audit_open();
    if (fd < 0)
        return -1;
    int rc = audit_log_user_message(fd, AUDIT_USER, message, nullptr, nullptr, nullptr, raw_log, 1);
    audit_close(fd);
    return rc > 0 ? 0 : -1;
}
