// The retention services' wrapper of the in-process audit events.
#include "rm_audit_event.h"

#include "rm_audit.h"
#include "rm_log.h"

#include <cerrno>

int audit_event(const char *mount, const char *path, const char *event)
{
    char component[] = "RETENTION MANAGER";
    if (audit_external_event(mount, path, component, const_cast<char *>(event), nullptr) < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 2657, "%1s: Failed to audit event '%2s'", WVX_STRING, path, WVX_STRING, event);
        return -1;
    }
    return 0;
}

int audit_failed_step(const char *mount, const char *path, const char *failed_event, int number, const char *text)
{
    int err = errno; // recording the event may change it
    audit_event(mount, path, failed_event);
    if (number != 0)
        rm_msg_errno(number, text, path, err);
    return -1;
}
