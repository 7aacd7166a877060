// shepherd's program-wide state: its name as started, the node id and the two lock descriptors that it
// holds for its whole life.
#include "shepherd.h"

char *progname = nullptr;
char uniquenodeid[SHEPHERD_NAME_SIZE];
int runone_lock_fd = -1;
int managing_info_fd = -1;
