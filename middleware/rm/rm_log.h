// Messages and traces of the retention services (numbers 2000-2099 and 2600-2699), over the middleware's
// message and trace conventions. Private to the retention modules.
#ifndef RM_LOG_H
#define RM_LOG_H

#include "WvxTypes.h"
#include "mw_logging.h"

// Error message `number` whose text takes the document path, an errno and the errno's text
// ("%1s: ... Errno %2d: %3s").
void rm_msg_errno(int number, const char *text, const char *path, int err);

// Error message `number` whose text takes only the document path.
void rm_msg_path(int number, const char *text, const char *path);

// Message 2600, a required argument is NULL.
void rm_msg_null_arg(void);

// Traces with a printf-style format and a typed parameter list (the final 0 is added by MW_TRACE).
#define RM_TRACE_MIN(...) MW_TRACE(WVX_LEVEL_DEBUG_MIN, __VA_ARGS__)
#define RM_TRACE_MID(...) MW_TRACE(WVX_LEVEL_DEBUG_MID, __VA_ARGS__)
#define RM_TRACE_MAX(...) MW_TRACE(WVX_LEVEL_DEBUG_MAX, __VA_ARGS__)

#endif
