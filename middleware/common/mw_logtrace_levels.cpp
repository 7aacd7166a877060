// The collection's levels as numbers 0 to 3 for the batch programs and daemons, and setting them.
#include "mw_collection_config.h"
#include "mw_logging.h"

namespace {

// The most verbose level: INFO for messages, DEBUG_MAX for traces.
constexpr int kMostVerbose = 3;

int translate(unsigned int collection_level)
{
    return collection_level <= 3 ? static_cast<int>(collection_level) : kMostVerbose;
}

} // namespace

int mw_translate_sv_logging_level_from_collection_logging_level(unsigned int collection_level)
{
    return translate(collection_level);
}

int mw_translate_sv_tracing_level_from_collection_tracing_level(unsigned int collection_level)
{
    return translate(collection_level);
}

void mw_get_sarvik_logtrace_levels(char *coll_mount, int *sv_logging_level, int *sv_tracing_level)
{
    unsigned int logging_level = 0;
    unsigned int tracing_level = 0;
    if (get_logging_and_tracing_levels(coll_mount, &logging_level, &tracing_level) != 0) {
        *sv_logging_level = kMostVerbose;
        *sv_tracing_level = kMostVerbose;
        return;
    }
    *sv_logging_level = mw_translate_sv_logging_level_from_collection_logging_level(logging_level);
    *sv_tracing_level = mw_translate_sv_tracing_level_from_collection_tracing_level(tracing_level);
}

void mw_set_sarvik_logtrace_levels(int logging_level, int tracing_level)
{
    // A negative level is taken as the large unsigned number it reads as, which translates to 3.
    int msg = mw_translate_sv_logging_level_from_collection_logging_level(static_cast<unsigned int>(logging_level));
    int trc = mw_translate_sv_tracing_level_from_collection_tracing_level(static_cast<unsigned int>(tracing_level));
    if (msgLogger != nullptr) {
        msgLevelStr = mw_msg_level_name(msg);
        WvxSetObjProp(msgLogger, "level", msgLevelStr);
    }
    if (trcLogger != nullptr) {
        trcLevelStr = mw_trc_level_name(trc);
        WvxSetObjProp(trcLogger, "level", trcLevelStr);
    }
}

void mw_update_sarvik_logtrace_levels(char *coll_mount)
{
    int logging_level = kMostVerbose;
    int tracing_level = kMostVerbose;
    mw_get_sarvik_logtrace_levels(coll_mount, &logging_level, &tracing_level);
    mw_set_sarvik_logtrace_levels(logging_level, tracing_level);
}
