// The message and trace conventions of the middleware: every message carries the id
// "<component><pid> KWZID<number><severity>", every trace the tag "<component> <process>".
#include "mw_logging.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

// Buffer sizes of the message id and the trace tag.
constexpr size_t kMsgIdSize = 50;
constexpr size_t kTraceTagSize = 256;

char severity_letter(int level)
{
    if (level >= WVX_LEVEL_ERROR)
        return 'E';
    return level >= WVX_LEVEL_WARN ? 'W' : 'I';
}

const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

} // namespace

void mw_log_message(int level, int number, const char *text, ...)
{
    if (msgLogger == nullptr)
        return;
    char msg_id[kMsgIdSize];
    snprintf(msg_id, sizeof msg_id, "%s%d %s%d%c", or_empty(logComponentName), static_cast<int>(getpid()),
             "KWZID", number, severity_letter(level));
    va_list args;
    va_start(args, text);
    WvxLogMsgWithIdVA(msgLogger, msg_id, level, msgCatalog, 1, number, text, args);
    va_end(args);
}

void mw_trace(int level, const char *file, const char *function, int line, const char *format, ...)
{
    if (!WvxIsLoggable(trcLogger, level))
        return;
    char tag[kTraceTagSize] = {};
    snprintf(tag, sizeof tag, "%s %s", or_empty(logComponentName), or_empty(logProcessName));
    WvxSetObjProp(trcLogger, "server", tag);
    va_list args;
    va_start(args, format);
    if (level >= WVX_LEVEL_DEBUG_MIN)
        WvxLogDebugMinVA(trcLogger, file, function, line, format, args);
    else if (level >= WVX_LEVEL_DEBUG_MID)
        WvxLogDebugMidVA(trcLogger, file, function, line, format, args);
    else
        WvxLogDebugMaxVA(trcLogger, file, function, line, format, args);
    va_end(args);
}
