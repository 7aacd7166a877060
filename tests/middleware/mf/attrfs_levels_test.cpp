// attrfs's refresh of the collection's levels, in process, on a clock the test moves: the levels are read
// at the first refresh, not again within 10 seconds, and again once 10 seconds have passed.
#include "attrfs.h"
#include "mw_logging.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

const char kCollection[] = "/vemk_collections/c1";
const char kCollectionXml[] = "/vemk_collections/c1/utility/config/collection.xml";

time_t clock_now = 0;
time_t test_clock() { return clock_now; }

void write_levels(int logging, int tracing)
{
    std::ofstream(kCollectionXml) << "<collection><logginglevel>" << logging << "</logginglevel><tracinglevel>"
                                  << tracing << "</tracinglevel></collection>\n";
}

TEST(Levels, ReadAtTheFirstRefreshAndAgainOnlyAfterTenSeconds)
{
    ASSERT_EQ(initLogs("attrfs"), 0);
    mf::setLevelClock(test_clock);
    struct Step {
        time_t now;
        int logging, tracing; // written to collection.xml before the refresh
        const char *want_msg, *want_trc;
    } steps[] = {
        {100000, 0, 0, "OFF", "OFF"},        // the first refresh reads them
        {100009, 3, 3, "OFF", "OFF"},        // 9 seconds later: not read
        {100010, 3, 3, "INFO", "DEBUG_MAX"}, // 10 seconds later: read again
        {100015, 1, 2, "INFO", "DEBUG_MAX"}, // 5 seconds after that: not read
        {100020, 1, 2, "ERROR", "DEBUG_MID"}, // 10 seconds after the last read
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.now);
        clock_now = s.now;
        write_levels(s.logging, s.tracing);
        EXPECT_EQ(mf::getAndSetLogLevels(kCollection), 0);
        EXPECT_STREQ(msgLevelStr, s.want_msg);
        EXPECT_STREQ(trcLevelStr, s.want_trc);
    }
    mf::setLevelClock(nullptr);
    mw_close_logs();
}

} // namespace
