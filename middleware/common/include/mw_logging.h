// Log and trace levels of the middleware programs.
//
// The collection's levels 0 to 3 name the message levels "OFF", "ERROR", "WARN", "INFO" and the trace levels
// "OFF", "DEBUG_MIN", "DEBUG_MID", "DEBUG_MAX". The batch programs and daemons need the levels before their
// logging is set up and must always end with a usable level; mw_get_sarvik_logtrace_levels gives them that.
#ifndef MW_LOGGING_H
#define MW_LOGGING_H

// The collection's message and trace levels as numbers 0 to 3; 3 and 3 (the most verbose) when the
// collection's levels cannot be read. Reports nothing.
void mw_get_sarvik_logtrace_levels(char *coll_mount, int *sv_logging_level, int *sv_tracing_level);

// 0 to 3 stay as they are; any other collection level gives 3.
int mw_translate_sv_logging_level_from_collection_logging_level(unsigned int collection_level);
int mw_translate_sv_tracing_level_from_collection_tracing_level(unsigned int collection_level);

#endif
