// shepherd's balancing schedule between two nodes of the sandbox (update interval 1, balance interval 3,
// settlement period 5), with the workload status from a fixture that the test changes while they run.
// node1 runs two singletons of c1 and node2 none, so node1 moves one on every attempt that it can: the first
// comes no sooner than 3 s after its loop began, the next after a move no sooner than 8 s after it, and in
// between node1 keeps the balance lock, which node2 finds taken. An attempt that moves nothing, or fails,
// releases the lock: the other node then takes it. The times are the trace's own.
#include "shepherd_nodes.h"
#include "wm_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace shepherd_nodes;

const char kStatus[] = "/vemk_utility/duty_roster_status.xml";
const char kCollectionsFile[] = "/vemk_utility/config/collections.middleware.xml";
// Generous room above the lower bounds: a pass runs a dozen tools, slow on a loaded machine.
constexpr int64_t kSlackMs = 60000;

// c1's workload status: node1 runs the indexer (load 3, group 0) and, when migrator_on_node1, the migrator
// (load 2, group 1); node2 runs the migrator otherwise. Both managers of the migrator run.
std::string workload_status(bool migrator_on_node1)
{
    return "<?xml version=\"1.0\"?>\n<STATUS><COLLECTIONS>"
           "<COLLECTION TYPE=\"standard\" MOUNT=\"/vemk_collections/c1\">"
           "<NODE ID=\"node1\">" + wmtest::running("indexer") + wmtest::running("migrator", migrator_on_node1) +
           "</NODE><NODE ID=\"node2\">" + wmtest::running("migrator", !migrator_on_node1) +
           "</NODE></COLLECTION></COLLECTIONS></STATUS>\n";
}

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Replaces the status that duty_roster prints at once (a rename), so that no attempt reads half of it; returns
// the time after which every attempt that starts reads the new one.
int64_t set_status(const std::string &text)
{
    std::string staged = std::string(kStatus) + ".new";
    write_file(staged, text);
    EXPECT_EQ(std::rename(staged.c_str(), kStatus), 0);
    return now_ms();
}

// The stamp of a trace record, "[YYYY-MM-DD hh:mm:ss.mmm+hh:mm] ...", in milliseconds since the epoch.
int64_t stamp_of(const std::string &record)
{
    struct tm fields = {};
    int millis = 0, offset_hours = 0, offset_minutes = 0;
    char sign = '+';
    if (std::sscanf(record.c_str(), "[%d-%d-%d %d:%d:%d.%d%c%d:%d]", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &millis, &sign, &offset_hours,
                    &offset_minutes) != 10)
        return -1;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    int64_t offset = (offset_hours * 60 + offset_minutes) * 60 * (sign == '-' ? -1 : 1);
    return (static_cast<int64_t>(timegm(&fields)) - offset) * 1000 + millis;
}

bool ends_with(const std::string &record, const std::string &text)
{
    std::string tail = " - " + text + "\n";
    return record.size() >= tail.size() && record.compare(record.size() - tail.size(), tail.size(), tail) == 0;
}

// One balancing attempt as a node's trace shows it: when it began (the time of its first record, which comes
// after the time the schedule counts the attempt from), whether it took the balance lock, whether it moved a
// component, with the time of the move's record (which comes before the time the schedule counts from), and
// whether it has ended (the pass has gone on to the collections).
struct Attempt {
    int64_t at = -1;
    bool taken = false;
    bool moved = false;
    int64_t moved_at = -1;
    bool ended = false;
};

// A span of time (ms since the epoch) in which a node holds the balance lock for sure: from an attempt that
// moved a component to the node's next attempt, which takes the lock again (the end is -1 while it has not come).
struct Held {
    int64_t from;
    int64_t to;

    bool covers(int64_t at) const { return at > from && (to < 0 || at < to); }
};

struct NodeTrace {
    int64_t loop_start = -1;
    std::vector<Attempt> attempts;

    // The first attempt after `from` that took the lock and has ended without a move; NULL without.
    const Attempt *first_unmoved_after(int64_t from) const
    {
        for (const Attempt &attempt : attempts)
            if (attempt.at > from && attempt.taken && attempt.ended && !attempt.moved)
                return &attempt;
        return nullptr;
    }
    const Attempt *first_taken_after(int64_t from) const
    {
        for (const Attempt &attempt : attempts)
            if (attempt.at > from && attempt.taken)
                return &attempt;
        return nullptr;
    }
    const Attempt *first_move() const
    {
        for (const Attempt &attempt : attempts)
            if (attempt.moved)
                return &attempt;
        return nullptr;
    }
    std::vector<Held> held_after_moves() const
    {
        std::vector<Held> spans;
        for (size_t i = 0; i < attempts.size(); ++i)
            if (attempts[i].moved)
                spans.push_back({attempts[i].at, i + 1 < attempts.size() ? attempts[i + 1].at : -1});
        return spans;
    }
    // The attempts in milliseconds from the loop's start, for failure reports.
    std::string describe() const
    {
        std::string text = "attempts after the loop's start (ms):";
        for (const Attempt &attempt : attempts) {
            text += " " + std::to_string(attempt.at - loop_start) + (attempt.taken ? " taken" : " other");
            if (attempt.moved)
                text += " moved " + std::to_string(attempt.moved_at - loop_start);
            text += ";";
        }
        return text;
    }
};

NodeTrace read_trace(const std::string &node)
{
    NodeTrace trace;
    std::string text = read_file(trace_log(node));
    size_t at = text.find('\x1e');
    while (at != std::string::npos) {
        size_t next = text.find('\x1e', at + 1);
        std::string record = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        bool taken = ends_with(record, "Rebalancing.");
        if (ends_with(record, "Starting monitor loop")) {
            trace.loop_start = stamp_of(record);
        } else if (taken || ends_with(record, "Other node currently rebalancing.")) {
            trace.attempts.push_back({stamp_of(record), taken, false, -1, false});
        } else if (!trace.attempts.empty()) {
            Attempt &last = trace.attempts.back();
            if (record.find(" - Successfully rebalanced the process off of node '") != std::string::npos) {
                last.moved = true;
                last.moved_at = stamp_of(record);
            } else if (ends_with(record, std::string("Checking '") + kCollectionsFile + "' for updates.")) {
                last.ended = true;
            }
        }
    }
    return trace;
}

TEST(ShepherdBalancing, TheLockIsKeptThroughTheSettlementAfterAMoveOnly)
{
    write_file(kConfig, "<WorkloadManagerConfig><CollectionsManager><UpdateIntervalSecs>1</UpdateIntervalSecs>"
                        "</CollectionsManager><LoadBalancer><BalanceIntervalSecs>3</BalanceIntervalSecs>"
                        "<AfterBalanceSettlementSecs>5</AfterBalanceSettlementSecs></LoadBalancer>"
                        "</WorkloadManagerConfig>\n");
    // Tracing at DEBUG_MID shows where each pass goes on from balancing to the collections.
    write_file("/vemk_collections/c1/utility/config/collection.xml",
               "<collection><type>standard</type><enabled>true</enabled><logginglevel>3</logginglevel>"
               "<tracinglevel>2</tracinglevel></collection>\n");
    set_status(workload_status(true));
    const std::vector<std::string> env = {std::string("VEMK_DUTY_ROSTER_STATUS=") + kStatus};

    // node1 moves the migrator (group 1: 5 against 0 becomes 3 against 2) and keeps the lock until its next
    // attempt; node2, started then, finds it taken at least once in such a span.
    ASSERT_EQ(on_node({"node1", kShepherd, "-b", "-d"}, env), 0);
    ASSERT_TRUE(wait_until([] { return read_trace("node1").first_move() != nullptr; }, kPatience))
        << read_file(trace_log("node1"));
    EXPECT_GE(count_of(journal("node1"), "migrator_ctl\t-stop\t--mountpoint=/vemk_collections/c1\n"), 1u);
    ASSERT_EQ(on_node({"node2", kShepherd, "-b", "-d"}, env), 0);
    ASSERT_TRUE(wait_until(
        [] {
            NodeTrace node2 = read_trace("node2");
            for (const Held &held : read_trace("node1").held_after_moves())
                for (const Attempt &attempt : node2.attempts)
                    if (held.covers(attempt.at))
                        return true;
            return false;
        },
        kPatience))
        << read_file(trace_log("node1")) << read_file(trace_log("node2"));

    // Once the migrator runs on node2, an attempt of node1 moves nothing and lets node2 have the lock.
    set_status(workload_status(false));
    ASSERT_TRUE(wait_until(
        [] {
            NodeTrace node1 = read_trace("node1");
            const Attempt *unmoved = node1.first_unmoved_after(node1.first_move()->at);
            return unmoved != nullptr && read_trace("node2").first_taken_after(unmoved->at) != nullptr;
        },
        kPatience))
        << read_file(trace_log("node1")) << read_file(trace_log("node2"));

    // A status that cannot be read fails the attempt of whichever node comes first; the other takes the lock.
    int64_t failing_since = set_status("not a workload status\n");
    std::string failed_node;
    ASSERT_TRUE(wait_until(
        [&] {
            NodeTrace traces[] = {read_trace("node1"), read_trace("node2")};
            for (int n = 0; n < 2; ++n) {
                const Attempt *failed = traces[n].first_taken_after(failing_since);
                if (failed != nullptr && traces[1 - n].first_taken_after(failed->at) != nullptr) {
                    failed_node = n == 0 ? "node1" : "node2";
                    return true;
                }
            }
            return false;
        },
        kPatience))
        << read_file(trace_log("node1")) << read_file(trace_log("node2"));
    EXPECT_NE(read_file(message_log(failed_node)).find("KWZID6426E"), std::string::npos)
        << read_file(message_log(failed_node));

    // The schedule, from both traces.
    NodeTrace node1 = read_trace("node1"), node2 = read_trace("node2");
    SCOPED_TRACE("node1 " + node1.describe() + "\nnode2 " + node2.describe());
    for (const NodeTrace *trace : {&node1, &node2}) {
        ASSERT_GE(trace->loop_start, 0);
        ASSERT_FALSE(trace->attempts.empty());
        EXPECT_GE(trace->attempts[0].at, trace->loop_start + 3000);
        EXPECT_LE(trace->attempts[0].at, trace->loop_start + 3000 + kSlackMs);
        for (size_t i = 0; i + 1 < trace->attempts.size(); ++i) {
            if (!trace->attempts[i].moved)
                continue;
            EXPECT_GE(trace->attempts[i + 1].at, trace->attempts[i].moved_at + 8000) << "after move " << i;
            EXPECT_LE(trace->attempts[i + 1].at, trace->attempts[i].moved_at + 8000 + kSlackMs) << "after move " << i;
            EXPECT_TRUE(trace->attempts[i + 1].taken) << "after move " << i;
        }
    }
    // After each move node1 held the lock until its next attempt: node2 found it taken.
    for (const Held &held : node1.held_after_moves())
        for (const Attempt &attempt : node2.attempts)
            if (held.covers(attempt.at)) {
                EXPECT_FALSE(attempt.taken) << attempt.at - node1.loop_start;
            }
}

} // namespace
