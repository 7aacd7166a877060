// reaper's run while the storage manager is not operational, in this process on a clock the test moves:
// nothing is deleted while it is not operational, the check repeats after a pause of a minute, and the
// held line and the rest are deleted once it is operational again.
#include "mw_logging.h"
#include "reaper.h"
#include "reaper_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The program's global, which the retention services expect their program to define.
int b_is_normal_ingestion = 0;

using namespace reapertest;

namespace {

const std::string kMount = "/vemk_collections/c1";
const std::string kPaused = "VLT not currently operational. Temporarily suspending deletes of expired documents. "
                            "Checking every 60 seconds.\n";

long trace_at = 0;
std::vector<std::string> docs;
std::vector<unsigned> pauses;

// The test's clock: each pause is recorded and passes at once. It comes after the paused trace with every
// document still there; the storage manager is operational when the pause is over.
void test_pause(unsigned seconds)
{
    pauses.push_back(seconds);
    EXPECT_EQ(count(text_from(kTraceLog, trace_at), kPaused), 1u);
    for (const std::string &d : docs)
        EXPECT_TRUE(exists(d)) << d;
    set_state("1");
}

TEST(ReaperPause, PausesWhileStorageManagerIsNotOperational)
{
    set_up_collection(3);
    docs = make_docs(kMount + "/pause", "d", 5);
    write_list("/tmp/pause", docs);
    set_state("0");
    ASSERT_EQ(setenv("VEMK_VAULT_GATE_STATE", kStateFile, 1), 0);
    trace_at = size_of(kTraceLog);
    const long journal_at = size_of(getenv("VEMK_JOURNAL"));
    set_reaper_pause(test_pause);

    std::string program = "/opt/osprel/vemk/bin/reaper", mount = kMount, list = "/tmp/pause";
    char *argv[] = {program.data(), mount.data(), list.data(), nullptr};
    EXPECT_EQ(reaper_main(3, argv), 0);
    set_reaper_pause(nullptr);
    mw_close_logs();

    EXPECT_EQ(pauses, std::vector<unsigned>{60u});
    for (const std::string &d : docs)
        EXPECT_FALSE(exists(d)) << d;
    EXPECT_EQ(count(text_from(getenv("VEMK_JOURNAL"), journal_at),
                    "vault_gate_ctl\t-getoperationalstate\t--mountpoint=" + kMount + "\n"),
              2u);
    EXPECT_EQ(count(text_from(kTraceLog, trace_at), kPaused), 1u);
    EXPECT_EQ(deletions(kMount + "/pause/").size(), 5u);
}

} // namespace
