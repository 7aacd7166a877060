// Logging set-up of the audit insert module: auditpost logs each event in the logs of the collection it
// goes to, "/vemk_utility/log/KWZID/el/<mount>/<node id>/logs/loginsert_log.txt" and
// ".../ffdc/loginsert_trace.txt".
#ifndef EL_LOGGING_H
#define EL_LOGGING_H

// Sets up the logs for col_mnt and nodeid: component "EL", process "auditpost", initial levels INFO and
// DEBUG_MAX, then the collection's levels. A failure is reported on standard error and the program runs on
// without logs; the result is always 0.
int initLogs(const char *col_mnt, const char *nodeid);

// Undoes initLogs.
void closeLogs(void);

#endif
