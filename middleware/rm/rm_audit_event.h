// The retention services' own audit events: component "RETENTION MANAGER", types "QDO_EVENT_EXT_" + action
// + "_" + outcome. Private to the retention modules.
#ifndef RM_AUDIT_EVENT_H
#define RM_AUDIT_EVENT_H

#define EV_COMMIT_ATTEMPT "QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT"
#define EV_COMMIT_CONFIRM "QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM"
#define EV_COMMIT_FAILED "QDO_EVENT_EXT_COMMIT_DOCUMENT_FAILED"
#define EV_TIME_ATTEMPT "QDO_EVENT_EXT_TIME_RETENTION_ATTEMPT"
#define EV_TIME_CONFIRM "QDO_EVENT_EXT_TIME_RETENTION_CONFIM" // spelt so in every stored audit log
#define EV_TIME_FAILED "QDO_EVENT_EXT_TIME_RETENTION_FAILED"
#define EV_EVENT_ATTEMPT "QDO_EVENT_EXT_EVENT_RETENTION_ATTEMPT"
#define EV_EVENT_CONFIRM "QDO_EVENT_EXT_EVENT_RETENTION_CONFIRM"
#define EV_EVENT_FAILED "QDO_EVENT_EXT_EVENT_RETENTION_FAILED"
#define EV_TRIGGER_ATTEMPT "QDO_EVENT_EXT_EVENT_TRIGGER_ATTEMPT"
#define EV_TRIGGER_CONFIRM "QDO_EVENT_EXT_EVENT_TRIGGER_CONFIRM"
#define EV_TRIGGER_FAILED "QDO_EVENT_EXT_EVENT_TRIGGER_FAILED"
#define EV_ADDHOLD_ATTEMPT "QDO_EVENT_EXT_ADDHOLD_ATTEMPT"
#define EV_ADDHOLD_CONFIRM "QDO_EVENT_EXT_ADDHOLD_CONFIRM"
#define EV_ADDHOLD_FAILED "QDO_EVENT_EXT_ADDHOLD_FAILED"
#define EV_REMOVEHOLD_ATTEMPT "QDO_EVENT_EXT_REMOVEHOLD_ATTEMPT"
#define EV_REMOVEHOLD_CONFIRM "QDO_EVENT_EXT_REMOVEHOLD_CONFIRM"
#define EV_REMOVEHOLD_FAILED "QDO_EVENT_EXT_REMOVEHOLD_FAILED"

// Records event for path in mount. Returns 0, or -1 after message 2657. An ATTEMPT that fails must stop the
// operation before its first change; the results of CONFIRM and FAILED are not examined.
int audit_event(const char *mount, const char *path, const char *event);

// A change failed: records failed_event, then (number not 0) the error message of the failed step with the
// errno the step left, in the form "%1s: ... Errno %2d: %3s". Returns -1.
int audit_failed_step(const char *mount, const char *path, const char *failed_event, int number, const char *text);

#endif
