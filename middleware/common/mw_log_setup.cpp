// Opening and closing the logging toolkit for a program, and following the collection's levels.
#include "mw_collection_config.h"
#include "mw_logging.h"
#include "mw_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Names of the objects that mw_open_logs looks up in the toolkit's properties file; take_logger
// then points each file handler at the caller's path.
const char kMsgLoggerName[] = "KWZID.mw.logger.msg";
const char kTrcLoggerName[] = "KWZID.mw.logger.trc";
const char kMsgHandlerName[] = "KWZID.mw.handler.file.msg";
const char kTrcHandlerName[] = "KWZID.mw.handler.file.trc";

// Indexed by the collection's level 0 to 3: level 2, for example, names "WARN" for messages and
// "DEBUG_MID" for traces.
const char *const kMsgLevelNames[] = {"OFF", "ERROR", "WARN", "INFO"};
const char *const kTrcLevelNames[] = {"OFF", "DEBUG_MIN", "DEBUG_MID", "DEBUG_MAX"};

constexpr int kMsgLevelsUnreadable = 7009;
const char kLevelsUnreadableText[] = "Error retrieving logging and tracing levels.";

// Sets the logger's level and remembers its name; a NULL name (a level outside 0 to 3) sets the
// remembered name again.
void set_level(WvxLogger logger, const char **remembered, const char *name)
{
    // A level of 5 gives a NULL name here, so the name kept from an earlier call is set again; if
    // none was ever kept, the logger's level is left untouched.
    if (name != nullptr)
        *remembered = name;
    if (*remembered != nullptr)
        WvxSetObjProp(logger, "level", *remembered);
}

// Takes the logger at its initial level and points its file handler at path.
void take_logger(WvxLogger logger, const char **remembered, const char *level, const char *handler_name,
                 const char *path, WvxHandler *handler)
{
    set_level(logger, remembered, level);
    *handler = WvxGetObject(handler_name, nullptr);
    if (*handler != nullptr)
        WvxSetObjProp(*handler, "fileName", path);
}

char *copy_or_null(const char *text) { return text != nullptr ? strdup(text) : nullptr; }

} // namespace

// Any level above 3 gives NULL, which set_level reads as "keep the remembered level".
const char *mw_msg_level_name(unsigned int level) { return level <= 3 ? kMsgLevelNames[level] : nullptr; }

const char *mw_trc_level_name(unsigned int level) { return level <= 3 ? kTrcLevelNames[level] : nullptr; }

int getAndSetLogLevels(const char *colmnt)
{
    MW_TRACE_ENTER();
    unsigned int logging_level = 0;
    unsigned int tracing_level = 0;
    // On failure neither logger's level changes; the error goes to the trace, the message log and
    // stderr before -1 is returned.
    if (get_logging_and_tracing_levels(colmnt, &logging_level, &tracing_level) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s", WVX_STRING, kLevelsUnreadableText);
        MW_MSG(WVX_LEVEL_ERROR, kMsgLevelsUnreadable, kLevelsUnreadableText);
        fprintf(stderr, "\n%s\n", kLevelsUnreadableText);
        MW_TRACE_EXIT();
        return -1;
    }
    set_level(msgLogger, &msgLevelStr, mw_msg_level_name(logging_level));
    set_level(trcLogger, &trcLevelStr, mw_trc_level_name(tracing_level));
    MW_TRACE_EXIT();
    return 0;
}

void mw_open_logs(const char *component, const char *process, const char *msg_path, const char *trc_path,
                  const char *msg_level, const char *trc_level)
{
    // A second call (a daemon moving from its local to its cluster logs) replaces the names of the first.
    free(logProcessName);
    free(logComponentName);
    logProcessName = copy_or_null(process);
    logComponentName = copy_or_null(component);
    // Everything is cleared before the toolkit is opened, so an early return leaves msgLogger NULL
    // and mw_log_message then logs nothing.
    msgCatalog = nullptr;
    msgLogger = trcLogger = msgHandler = trcHandler = nullptr;

    if (!WvxOpenToolkit(MW_LOG_PROPERTIES_FILE)) {
        fprintf(stderr, "ERROR: can't open properties file '%s'\n", MW_LOG_PROPERTIES_FILE);
        return;
    }
    // Without the message logger the trace logger is not looked up either, and both handles stay
    // NULL.
    msgLogger = WvxGetObject(kMsgLoggerName, nullptr);
    if (msgLogger == nullptr) {
        fprintf(stderr, "ERROR: can't get message logger '%s'\n", kMsgLoggerName);
        return;
    }
    trcLogger = WvxGetObject(kTrcLoggerName, nullptr);
    if (trcLogger == nullptr)
        fprintf(stderr, "ERROR: can't get trace logger '%s'\n", kTrcLoggerName);

    // msgLevelStr is not reset by a second call, so a NULL msg_level brings back the level the
    // first call set.
    take_logger(msgLogger, &msgLevelStr, msg_level, kMsgHandlerName, msg_path, &msgHandler);
    if (trcLogger != nullptr)
        take_logger(trcLogger, &trcLevelStr, trc_level, kTrcHandlerName, trc_path, &trcHandler);
}

void mw_close_logs(void)
{
    free(logProcessName);
    free(logComponentName);
    // Nulled so that a later mw_open_logs does not free these names a second time.
    logProcessName = logComponentName = nullptr;
    WvxCloseToolkit();
    msgLogger = trcLogger = msgHandler = trcHandler = nullptr;
}
