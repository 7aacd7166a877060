// shepherd's passes over the collections inside the sandbox, as the stand-ins' journal shows them: which
// collections it starts and stops, what it does with each answer of the collection scripts, a collection
// that leaves and returns, and a start that fails.
#include "shepherd_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace daemon_test;
using namespace shepherd_test;

TEST_F(ShepherdTest, OnlyTheExactTextTrueEnablesACollection)
{
    const char *enabled[] = {"true", "TRUE", "true ", nullptr};
    write_file(kCollectionsFile, collections_file({"c1", "c2", "c3", "c4"}));
    for (size_t i = 0; i < kMounts.size(); ++i)
        write_file(kMounts[i] + "/utility/config/collection.xml", collection_xml(enabled[i]));
    start();
    run_passes(1);
    for (const std::string &pass : finished_passes()) {
        EXPECT_EQ(count_of(pass, "bring_up_group\t"), 1u) << pass;
        EXPECT_EQ(count_of(pass, "bring_up_group\t/vemk_collections/c1\n"), 1u) << pass;
        EXPECT_EQ(count_of(pass, "bring_down_group\t"), 2u) << pass;
        EXPECT_EQ(count_of(pass, "bring_down_group\t/vemk_collections/c2\n"), 1u) << pass;
        EXPECT_EQ(count_of(pass, "bring_down_group\t/vemk_collections/c3\n"), 1u) << pass;
    }
    EXPECT_NE(read_file(kMsgLog).find("Unable to determine if collection '/vemk_collections/c4' is enabled"),
              std::string::npos);
}

// The first pass runs on the real stand-ins; the next ones on the replaced ones.
TEST_F(ShepherdTest, WhatTheCollectionScriptsAnswer)
{
    struct Case {
        const char *name;
        const char *sum_groups;  // body of the replaced sum_groups
        const char *list_groups; // body of the replaced list_groups, or NULL
        std::vector<const char *> stopped_once;
        bool kept_c1;          // c1 started in both later passes
        const char *message;   // expected in the message log, or NULL
        bool levels_kept;      // the DEBUG_MID trace "Sleeping for" goes on after the first pass
        size_t passes;         // passes to watch: the real one and one or two replaced ones
    } cases[] = {
        {"no collections", "echo 0", nullptr, {"/vemk_collections/c1", "/vemk_collections/c2"}, false, nullptr,
         false, 3},
        {"two, none at index 2", "echo 2", "[ \"$2\" = 1 ] && echo /vemk_collections/c1", {"/vemk_collections/c2"},
         true, nullptr, true, 3},
        {"a letter after the number", "echo 2x", nullptr, {}, false, "KWZID6010E", true, 2},
        {"unparsable collections file", "exit 2", nullptr, {}, false, "KWZID6009E", true, 2},
        {"killed", "kill -KILL $$", nullptr, {}, false, "KWZID6018E", true, 2},
        {"list_groups killed", "echo 2", "kill -KILL $$", {}, false, "KWZID6008E", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::remove("/tmp/sum_groups.calls");
        replace_tool("sum_groups", c.sum_groups);
        if (c.list_groups != nullptr)
            replace_tool("list_groups", c.list_groups);
        start();
        run_passes(c.passes);
        std::vector<std::string> passes = finished_passes();
        ASSERT_GE(passes.size(), c.passes);
        std::string later;
        for (size_t i = 1; i < c.passes; ++i)
            later += passes[i];
        for (const std::string &mount : {kMounts[0], kMounts[1]}) {
            bool stopped = false;
            for (const char *m : c.stopped_once)
                stopped = stopped || mount == m;
            EXPECT_EQ(count_of(later, "bring_down_group\t" + mount + "\n"), stopped ? 1u : 0u) << mount << later;
        }
        EXPECT_EQ(count_of(later, "bring_up_group\t"), c.kept_c1 ? c.passes - 1 : 0u) << later;
        std::string log = read_file(kMsgLog);
        if (c.message != nullptr) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
            EXPECT_NE(log.find("KWZID6018E"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("KWZID6018E"), std::string::npos) << log;
        }
        // The levels: INFO and DEBUG_MID from the collections, ERROR and DEBUG_MIN without any.
        size_t sleeping = count_of(read_file(kTrcLog), "Sleeping for collections_update_interval (1 seconds).");
        if (c.levels_kept) {
            EXPECT_GE(sleeping, c.passes);
        } else {
            EXPECT_EQ(sleeping, 1u);
        }
        EXPECT_EQ(count_of(log, "KWZID6012I"), c.levels_kept ? c.stopped_once.size() : 0u) << log;
        TearDown();
        replaced_.clear();
    }
}

TEST_F(ShepherdTest, ARemovedCollectionIsStoppedOnceAndStartedAnewWhenItReturns)
{
    start();
    ASSERT_TRUE(wait_until([] { return passes_started() >= 2; }, kPatience));
    write_file(kCollectionsFile, collections_file({"c1"}));
    size_t removed_at = passes_started();
    ASSERT_TRUE(wait_until([&] { return passes_started() >= removed_at + 3; }, kPatience));
    std::string while_removed = journal();
    EXPECT_EQ(count_of(while_removed, "bring_down_group\t/vemk_collections/c2\n"), 1u) << while_removed;
    write_file(kCollectionsFile, collections_file({"c1", "c2"}));
    size_t back_at = passes_started();
    ASSERT_TRUE(wait_until([&] { return passes_started() >= back_at + 2; }, kPatience));
    kill_and_reap(shepherd_);
    std::string after = journal().substr(while_removed.size());
    EXPECT_GE(count_of(after, "bring_up_group\t/vemk_collections/c2\n"), 1u) << after;
    EXPECT_EQ(count_of(journal(), "bring_down_group\t/vemk_collections/c2\n"), 1u);
}

TEST_F(ShepherdTest, AFailingStartIsReportedAndRunAgainNextPass)
{
    write_file("/tmp/vemk_state/bring_up_group.status", "3\n");
    start();
    run_passes(2);
    for (const std::string &pass : finished_passes())
        EXPECT_EQ(count_of(pass, "bring_up_group\t/vemk_collections/c1\n"), 1u) << pass;
    EXPECT_GE(count_of(read_file(kMsgLog),
                       "Unable to start collection '/vemk_collections/c1'. Return string from command "
                       "'/opt/osprel/vemk/bin/bring_up_group \"/vemk_collections/c1\"': 'bring_up_group: "
                       "collection /vemk_collections/c1 brought up'"),
              2u)
        << read_file(kMsgLog);
}

} // namespace
