// Logging of the middleware programs: levels, set-up, messages and traces.
//
// Every program that logs writes a message log (numbered messages for operators) and a trace log (for
// developers) through the logging toolkit, configured by MW_LOG_PROPERTIES_FILE, and follows the log and
// trace levels of its collection. The collection's levels 0 to 3 name the message levels "OFF", "ERROR",
// "WARN", "INFO" and the trace levels "OFF", "DEBUG_MIN", "DEBUG_MID", "DEBUG_MAX".
//
// The program-wide handles and names (msgLogger, trcLogger, msgHandler, trcHandler, logComponentName,
// logProcessName, msgCatalog, msgLevelStr, trcLevelStr) are declared by the toolkit's cmlog.h and defined
// here once for every program. They are written only while logging is set up or closed; levels may be set
// again while the program runs, through the toolkit's own locked property call.
#ifndef MW_LOGGING_H
#define MW_LOGGING_H

#include "cmlog.h"

// The collection's message and trace levels as numbers 0 to 3; 3 and 3 (the most verbose) when the
// collection's levels cannot be read. Reports nothing.
void mw_get_sarvik_logtrace_levels(char *coll_mount, int *sv_logging_level, int *sv_tracing_level);

// Sets the two loggers (each when it exists) to the levels of the collection levels logging_level and
// tracing_level, translated as below, and remembers their names in msgLevelStr and trcLevelStr.
void mw_set_sarvik_logtrace_levels(int logging_level, int tracing_level);

// Follows the collection's levels while a daemon serving one collection runs: reads them as
// mw_get_sarvik_logtrace_levels does (3 and 3 when they cannot be read) and sets them with
// mw_set_sarvik_logtrace_levels.
void mw_update_sarvik_logtrace_levels(char *coll_mount);

// 0 to 3 stay as they are; any other collection level gives 3.
int mw_translate_sv_logging_level_from_collection_logging_level(unsigned int collection_level);
int mw_translate_sv_tracing_level_from_collection_tracing_level(unsigned int collection_level);

// Level names of the numbers 0 to 3, or NULL for any other number.
const char *mw_msg_level_name(unsigned int level);
const char *mw_trc_level_name(unsigned int level);

// Reads colmnt's levels and sets them on the two loggers; a level outside 0 to 3 leaves that logger's
// level unchanged. Returns 0, or -1 after message 7009 (also on standard error) when the levels cannot
// be read, the loggers' levels then unchanged.
int getAndSetLogLevels(const char *colmnt);

// The set-up that every program performs at start: sets the component and process names, opens the
// toolkit with MW_LOG_PROPERTIES_FILE, takes the two loggers with the given initial level names and points
// the two file handlers at msg_path and trc_path. What cannot be opened or obtained is reported on standard
// error and the program runs on without it; logging calls on a missing handle record nothing. A second call
// replaces the names of the first.
void mw_open_logs(const char *component, const char *process, const char *msg_path, const char *trc_path,
                  const char *msg_level, const char *trc_level);

// Undoes mw_open_logs: frees the two names and closes the toolkit; the four handles are NULL afterwards.
void mw_close_logs(void);

// Logs message `number` at `level` (WVX_LEVEL_ERROR, _WARN or _INFO) with its default text and the typed
// parameter list ended by WVX_END, under the message id "<component><pid> KWZID<number><E|W|I>".
void mw_log_message(int level, int number, const char *text, ...);

// Writes a trace at `level` (WVX_LEVEL_DEBUG_MIN, _MID or _MAX) when the trace logger takes that level:
// a printf-style format and the typed parameter list ended by WVX_END.
void mw_trace(int level, const char *file, const char *function, int line, const char *format, ...);

#ifdef __FILE_NAME__
#define MW_SOURCE_FILE __FILE_NAME__
#else
#define MW_SOURCE_FILE __FILE__
#endif

// MW_MSG(level, number, text, typed parameters...) and MW_TRACE(level, format, typed parameters...)
// end the typed parameter list themselves. MW_TRACE tests the trace logger's level at the call site,
// before its arguments are evaluated, so a trace the level turns away costs one load and compare.
#define MW_MSG(level, ...) mw_log_message((level), __VA_ARGS__, WVX_END)
#define MW_TRACE(level, ...)                                                                                  \
    (WvxIsLoggable(trcLogger, (level)) ? mw_trace((level), MW_SOURCE_FILE, __func__, __LINE__, __VA_ARGS__, WVX_END) \
                                       : (void)0)
#define MW_TRACE_ENTER() MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ENTER")
#define MW_TRACE_EXIT() MW_TRACE(WVX_LEVEL_DEBUG_MAX, "EXIT")

#endif
