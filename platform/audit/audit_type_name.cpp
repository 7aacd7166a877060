// Record type names. The platform's library names record types as the published audit library does,
// so the stand-in asks that library.
#include <libaudit.h>

#include "vemk_audit.h"

// Here the published function is meant, not the name the middleware's header maps onto this library.
#undef audit_msg_type_to_name

extern "C" const char *vemk_audit_msg_type_to_name(int msg_type) { return audit_msg_type_to_name(msg_type); }
