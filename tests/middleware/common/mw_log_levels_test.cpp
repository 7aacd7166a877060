// The collection's levels applied to the two loggers after the logging set-up, inside the sandbox (the
// properties file and xq_value at their fixed places).
#include "mw_logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// getAndSetLogLevels is given this collection directory; each case rewrites its collection.xml at
// kCollectionXml.
const char kCollection[] = "/vemk_collections/c1";
const char kCollectionXml[] = "/vemk_collections/c1/utility/config/collection.xml";

// Reads the logger's "level" property, or "(none)" when it has none; the returned copy is released
// with free.
std::string level_of(WvxLogger logger)
{
    bool found = false;
    char *value = WvxGetObjProp(logger, "level", &found);
    std::string text = value != nullptr ? value : "(none)";
    free(value);
    return text;
}

struct Case {
    const char *name;
    const char *xml_levels; // the two level elements of collection.xml
    int want_rc;
    const char *want_msg;
    const char *want_trc;
};

TEST(LogLevels, CollectionLevelsSetOnTheLoggers)
{
    // Logging levels 0 to 3 map to OFF, ERROR, WARN and INFO; tracing levels 0 to 3 map to OFF,
    // DEBUG_MIN, DEBUG_MID and DEBUG_MAX. A failed read returns -1, prints the error on stderr and
    // leaves the levels the logs were opened with (INFO, DEBUG_MAX).
    const Case cases[] = {
        {"2 and 0", "<logginglevel>2</logginglevel><tracinglevel>0</tracinglevel>", 0, "WARN", "OFF"},
        {"0 and 3", "<logginglevel>0</logginglevel><tracinglevel>3</tracinglevel>", 0, "OFF", "DEBUG_MAX"},
        {"1 and 2", "<logginglevel>1</logginglevel><tracinglevel>2</tracinglevel>", 0, "ERROR", "DEBUG_MID"},
        {"3 and 1", "<logginglevel>3</logginglevel><tracinglevel>1</tracinglevel>", 0, "INFO", "DEBUG_MIN"},
        {"7 keeps the initial INFO", "<logginglevel>7</logginglevel><tracinglevel>1</tracinglevel>", 0, "INFO",
         "DEBUG_MIN"},
        {"empty counts as OFF", "<logginglevel></logginglevel><tracinglevel>2</tracinglevel>", 0, "OFF", "DEBUG_MID"},
        {"trailing letter fails", "<logginglevel>1x</logginglevel><tracinglevel>1</tracinglevel>", -1, "INFO",
         "DEBUG_MAX"},
        {"missing tracing level fails", "<logginglevel>2</logginglevel>", -1, "INFO", "DEBUG_MAX"},
    };
    for (const Case &c : cases) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(kCollectionXml) << "<collection>" << c.xml_levels << "</collection>\n";
        // Each case reopens the logs at INFO and DEBUG_MAX, so every case starts from those
        // levels; mw_close_logs below resets msgLogger to null.
        mw_open_logs("EL", "levels_test", "/tmp/levels_log.txt", "/tmp/levels_trace.txt", "INFO", "DEBUG_MAX");
        ASSERT_NE(msgLogger, nullptr);
        ASSERT_NE(trcLogger, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(getAndSetLogLevels(kCollection), c.want_rc) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.want_rc == 0 ? "" : "\nError retrieving logging and tracing levels.\n") << c.name;
        // Both the remembered level strings and the loggers' own level properties must agree.
        EXPECT_STREQ(msgLevelStr, c.want_msg) << c.name;
        EXPECT_STREQ(trcLevelStr, c.want_trc) << c.name;
        EXPECT_EQ(level_of(msgLogger), c.want_msg) << c.name;
        EXPECT_EQ(level_of(trcLogger), c.want_trc) << c.name;
        mw_close_logs();
        EXPECT_EQ(msgLogger, nullptr);
    }
}

TEST(LogLevels, SetLevelsTranslatesAndRemembersThem)
{
    struct SetCase {
        int logging;
        int tracing;
        const char *want_msg;
        const char *want_trc;
    } cases[] = {
        {0, 0, "OFF", "OFF"},   {1, 3, "ERROR", "DEBUG_MAX"}, {2, 1, "WARN", "DEBUG_MIN"},
        {-1, 2, "INFO", "DEBUG_MID"}, {7, -5, "INFO", "DEBUG_MAX"},
    };
    // Called before any logger exists; the test only requires that this returns.
    mw_set_sarvik_logtrace_levels(1, 1); // no loggers yet: nothing happens
    // The logs are opened at ERROR and DEBUG_MIN. In the cases, values outside 0 to 3 give INFO
    // for logging (-1 and 7) and DEBUG_MAX for tracing (-5), regardless of the previous level.
    mw_open_logs("WM", "levels_test", "/tmp/levels_log.txt", "/tmp/levels_trace.txt", "ERROR", "DEBUG_MIN");
    for (const SetCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.logging) + " " + std::to_string(c.tracing));
        mw_set_sarvik_logtrace_levels(c.logging, c.tracing);
        EXPECT_STREQ(msgLevelStr, c.want_msg);
        EXPECT_STREQ(trcLevelStr, c.want_trc);
        EXPECT_EQ(level_of(msgLogger), c.want_msg);
        EXPECT_EQ(level_of(trcLogger), c.want_trc);
    }
    mw_close_logs();
}

TEST(LogLevels, UnreadablePropertiesFileRunsOnWithoutLogs)
{
    // Moving the properties file away makes the open fail; it is moved back at the end, though a
    // failed ASSERT here skips that step.
    ASSERT_EQ(rename("/vemk_utility/config/mw_log.properties", "/vemk_utility/config/moved"), 0);
    testing::internal::CaptureStderr();
    mw_open_logs("EL", "levels_test", "/tmp/levels_log.txt", "/tmp/levels_trace.txt", "INFO", "DEBUG_MAX");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: can't open properties file '/vemk_utility/config/mw_log.properties'\n"),
              std::string::npos)
        << err;
    // After the failed open both loggers stay null.
    EXPECT_EQ(msgLogger, nullptr);
    EXPECT_EQ(trcLogger, nullptr);
    // Logging and tracing with null loggers must simply return.
    MW_MSG(WVX_LEVEL_ERROR, 7008, "nothing to log to");
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "nothing to trace to");
    mw_close_logs();
    rename("/vemk_utility/config/moved", "/vemk_utility/config/mw_log.properties");
}

} // namespace
