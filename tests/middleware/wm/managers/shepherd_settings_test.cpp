// What shepherd reads anew on every pass inside the sandbox: the intervals of the workload settings and the
// collections' levels, which it follows at the highest.
#include "shepherd_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace daemon_test;
using namespace shepherd_test;

TEST_F(ShepherdTest, IntervalsAreReadEveryPassAndUnreadableOnesAreDefaults)
{
    struct Case {
        const char *name;
        std::string config;
        const char *trace;   // expected in the trace log
        const char *message; // expected in the message log, or NULL for none of 6020 and 6021
    } cases[] = {
        {"update not below balance", workload_config("60", "60"),
         "Invalid collection_update (60) and balance (60) intervals. Using defaults.", nullptr},
        {"no settlement element", workload_config("1", "60", nullptr), "settlement period 600", nullptr},
        {"negative update", workload_config("-5", "60"), "(10 seconds)", "KWZID6020E"},
        {"update beyond 32 bits", workload_config("99999999999", "60"), "(10 seconds)", "KWZID6020E"},
        {"update 0", workload_config("0", "60"), "(10 seconds)", "KWZID6020E"},
        {"balance with a letter", workload_config("1", "6x"), "balance interval 60,", "KWZID6021E"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_file(kConfig, c.config);
        start();
        EXPECT_TRUE(wait_until([&] { return read_file(kTrcLog).find(c.trace) != std::string::npos; }, kPatience))
            << read_file(kTrcLog);
        kill_and_reap(shepherd_);
        std::string log = read_file(kMsgLog);
        if (c.message != nullptr) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("KWZID6020E"), std::string::npos) << log;
            EXPECT_EQ(log.find("KWZID6021E"), std::string::npos) << log;
        }
    }
}

TEST_F(ShepherdTest, LevelsFollowTheHighestCollectionFromTheNextPass)
{
    write_file(kCollectionsFile, collections_file({"c1", "c2", "c3"}));
    write_file(kMounts[0] + "/utility/config/collection.xml", collection_xml("true", "1", "3"));
    write_file(kMounts[1] + "/utility/config/collection.xml", collection_xml("true", "2", "0"));
    write_file(kMounts[2] + "/utility/config/collection.xml", collection_xml("true", "x", "0"));
    start();
    ASSERT_TRUE(wait_until([] { return passes_started() >= 3; }, kPatience));
    // WARN: no "Adding collection" (INFO); DEBUG_MAX: the DEBUG_MID sleeping trace.
    EXPECT_EQ(count_of(read_file(kMsgLog), "KWZID6013I"), 0u);
    EXPECT_GE(count_of(read_file(kTrcLog), "Sleeping for collections_update_interval"), 2u);

    // A logging level of -1 is the highest of all: INFO, from a pass after the one that reads it.
    write_file(kMounts[1] + "/utility/config/collection.xml", collection_xml("true", "-1", "0"));
    EXPECT_TRUE(wait_until(
        [] { return read_file(kMsgLog).find("Adding collection '/vemk_collections/c1'") != std::string::npos; },
        kPatience))
        << read_file(kMsgLog);
}

} // namespace
