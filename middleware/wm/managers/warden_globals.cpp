// warden's program-wide variables.
#include "warden.h"

char *progname = nullptr;
char uniquenodeid[1024];
int runone_lock_fd = -1;
