// In-process audit events of the programs that change documents: the way from the retention services (and
// the document expirer) into the collection's raw audit log.
//
// Thread-safe: each event opens and closes its own audit channel; the node id is looked up once per
// process.
#ifndef RM_AUDIT_H
#define RM_AUDIT_H

// The node id that events carry, and whether it has been filled. A program may fill both at start-up
// (before its threads start); otherwise the first event fills them from the sibling tool emit_member_tag.
extern char g_uniquenodeid[1024];
extern int b_uniquenodeid_initialized;

// Records one event, the in-process counterpart of the auditpost command line. NULL marks an absent field;
// event_type (beginning with "QDO_EVENT_EXT_") and component are required, else usage lines go to
// standard error and the result is -1. A NULL nodeId is looked up. Returns 0 when recorded, else -1.
int insert_external_audit_event(const char *colmnt, const char *event_type, const char *component, const char *nodeId,
                                const char *path, const char *kv_list, const char *return_code, const char *uid,
                                const char *gid);

// Records an event of component_name for path in collection_mount with the process's node id. A node id
// that cannot be obtained (empty) fails every event of the process. Returns 0 when recorded, else -1.
int audit_external_event(const char *collection_mount, const char *path, char *component_name, char *event_type,
                         char *key_value_string);

#endif
