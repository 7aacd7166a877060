// The control script's verbs as warden uses them; each answer is the script's exit status.
#include "warden.h"

namespace {

// The script's exit status is narrowed to unsigned char, so only its low eight bits reach the
// caller: a status of 256 becomes 0, and a negative return such as -1 becomes 255.
unsigned char verb(char *mountpoint, char *controlscript, const char *operation)
{
    return static_cast<unsigned char>(invoke_control_script(mountpoint, controlscript, operation));
}

} // namespace

// Each public verb differs only in the operation word passed to the control script; mountpoint and
// controlscript go through unchanged, and the answer means what that script's exit status means
// for the verb.
unsigned char process_enabled(char *mountpoint, char *controlscript)
{
    return verb(mountpoint, controlscript, "getenabledstate");
}

unsigned char process_running(char *mountpoint, char *controlscript)
{
    return verb(mountpoint, controlscript, "getrunningstate");
}

unsigned char process_healthy(char *mountpoint, char *controlscript)
{
    return verb(mountpoint, controlscript, "gethealthystate");
}

unsigned char start_process(char *mountpoint, char *controlscript) { return verb(mountpoint, controlscript, "start"); }

unsigned char stop_process(char *mountpoint, char *controlscript) { return verb(mountpoint, controlscript, "stop"); }

unsigned char update_process(char *mountpoint, char *controlscript)
{
    return verb(mountpoint, controlscript, "update");
}
