// The rebalancing decision over three-node fixture statuses: which singleton is stopped (the control
// script's journal), the messages and the traces; and the pieces of the decision on records built in memory.
#include "balancer.h"
#include "wm_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace wmtest;

namespace {

// The line the control script's journal gets for each stop of a singleton on /m1; each case counts
// these lines before and after, because the journal keeps the lines of earlier cases.
const char kStop[] = "ctl -stop --mountpoint=/m1";

// An empty argument gives that node an empty NODE element, that is, a node that runs nothing.
std::string nodes(const std::string &local, const std::string &second, const std::string &third)
{
    return "<COLLECTION TYPE=\"standard\" MOUNT=\"/m1\"><NODE ID=\"local\">" + local + "</NODE><NODE ID=\"second\">" +
           second + "</NODE><NODE ID=\"third\">" + third + "</NODE></COLLECTION>";
}

// A stopped instance whose manager runs, with failed starts at a time so many seconds before the case runs
// (the marker "@AGO@" is replaced then).
std::string failed(const std::string &name, const char *starts, int ago)
{
    // For example, an ago of 100 gives the marker "@AGO100@", which at_now later turns into a time
    // 100 seconds before the case starts.
    const std::string time = "@AGO" + std::to_string(ago) + "@";
    return status_component("singleton", name.c_str(), "true", "true", "false", starts, time.c_str());
}

// The status with each "@AGO<n>@" replaced by the UTC time n seconds before now.
std::string at_now(std::string status, time_t now)
{
    // Each pass replaces the first marker left, and the inserted time holds no "@AGO", so the loop
    // ends. For "@AGO100@", end is the index of the closing '@', the substring from at + 4 is
    // "100", and end - at + 1 covers the whole marker.
    for (size_t at; (at = status.find("@AGO")) != std::string::npos;) {
        size_t end = status.find('@', at + 1);
        time_t when = now - std::stol(status.substr(at + 4, end - at - 4));
        struct tm utc;
        gmtime_r(&when, &utc);
        char text[64];
        // The time is written in UTC as "YYYY-MM-DD HH:MM:SS".
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
        status.replace(at, end - at + 1, text);
    }
    return status;
}

// The seconds the ineligibility trace announces, or -1.
long eligible_in(const std::string &trace)
{
    const std::string lead = "Will be eligible again in ";
    size_t at = trace.find(lead);
    // stol reads only the leading digits after the lead and stops at the first character that is
    // not a digit.
    return at == std::string::npos ? -1 : std::stol(trace.substr(at + lead.size()));
}

// One row of the decision table, with its inputs and everything the balancer is expected to
// produce for them.
struct DecisionCase {
    const char *name;
    std::string definitions; // inner XML of DEFINITIONS/standard
    std::string status;
    const char *local;
    int want_rc;
    int want_stops; // lines "ctl -stop --mountpoint=/m1" in the journal
    std::vector<std::string> want_ids;
    std::vector<std::string> want_traces; // in this order
    // For example, 16 starts that failed 100 seconds ago expect 3500, which is 100 seconds short
    // of an hour; the same 16 starts two hours back are eligible.
    long want_eligible_in;                 // seconds, when a remote instance is ineligible; else 0
};

TEST(Balancer, Decision)
{
    install_control_script();
    // The zone is not UTC, while at_now writes UTC times, so the failed-start times are checked
    // with a local zone that differs from UTC. The zone is unset again at the end.
    setenv("TZ", "EST5EDT", 1);
    // Fillers of group 0 at inertia 1 give the nodes their loads without being moved first.
    const std::string f4 = singleton("f4", 1, 4, 0), f7 = singleton("f7", 1, 7, 0), f8 = singleton("f8", 1, 8, 0);
    // The singleton s has inertia 0, load 3 and group 0. In the first case the local node carries
    // s and f7, a load of 10, against f4 (4) and f8 (8). Moving s to the node with 4 leaves 7 and
    // 7.
    const std::string s3 = singleton("s", 0, 3, 0) + f7 + f4;
    const DecisionCase cases[] = {
        {"10 against 4 and 8: the singleton of load 3 goes", s3 + f8,
         nodes(running("s") + running("f7"), running("f4") + running("s", false), running("f8") + running("s", false)),
         "local", 1, 1, {}, {"Successfully rebalanced the process off of node 'local'"}, 0},
        {"a load of 6 between 10 and 4 would only swap the difference",
         singleton("s", 0, 6, 0) + f4 + singleton("h4", 1, 4, 0),
         nodes(running("s") + running("f4"), running("h4") + running("s", false), ""), "local", 0, 0, {},
         {"No eligible balance candidates in group 0 at inertia 0."}, 0},
        {"equal improvements: the first listed goes",
         singleton("b", 0, 2, 0) + singleton("a", 0, 2, 0) + singleton("f6", 1, 6, 0) + f4,
         nodes(running("b") + running("a") + running("f6"), running("f4") + running("a", false) + running("b", false),
               ""),
         "local", 1, 1, {}, {"Balance candidate: singleton 'b'"}, 0},
        {"16 failed starts 100 seconds ago: not eligible", s3,
         nodes(running("s") + running("f7"), running("f4") + failed("s", "16", 100), ""), "local", 0, 0, {},
         {"Ineligible candidate due to too many failed starts (16 > 15) in this time period: Singleton 's' for "
          "collection type 'standard' on collection mount '/m1' with running: 0, inertia 0, and load 3. Will be "
          "eligible again in "},
         3500},
        {"15 failed starts are eligible", s3,
         nodes(running("s") + running("f7"), running("f4") + failed("s", "15", 100), ""), "local", 1, 1, {}, {}, 0},
        {"16 failed starts two hours ago are eligible", s3,
         nodes(running("s") + running("f7"), running("f4") + failed("s", "16", 7200), ""), "local", 1, 1, {}, {}, 0},
        {"a node whose manager does not run is no target", s3,
         nodes(running("s") + running("f7"),
               running("f4") + status_component("singleton", "s", "true", "false", nullptr, nullptr, nullptr), ""),
         "local", 0, 0, {}, {}, 0},
        {"groups and inertias are tried from the lowest",
         singleton("x", 5, 1, 2) + singleton("y", 1, 1, 0) + singleton("z", 1, 1, 2), nodes("", "", ""), "local", 0, 0,
         {},
         {"No rebalance required for process group 0 at inertia 1", "No rebalance required for process group 0 at inertia 5",
          "No rebalance required for process group 2 at inertia 1",
          "No rebalance required for process group 2 at inertia 5"}, 0},
        {"the local node missing from the status", singleton("s", 0, 3, 0), nodes("", "", ""), "elsewhere", -1, 0,
         {"6423E", "6427E"}, {}, 0},
        {"a singleton of group -1 is balanced", singleton("s", 0, 3, -1) + singleton("t", 0, 3, -1),
         nodes(running("s") + running("t"), running("s", false), ""), "local", 1, 1, {},
         {"Rebalancing process group -1 at inertia 0"}, 0},
    };
    // Each case writes the definitions and the status afresh, so no case depends on the order of
    // the cases before it.
    for (const DecisionCase &c : cases) {
        set_definitions("<standard>" + c.definitions + "</standard>");
        // before is taken before the status is written, and after is taken once balancing returns.
        // Together they bound the seconds that pass during the case.
        const time_t before = time(nullptr);
        set_status(at_now(c.status, before));
        const size_t stops_before = journal_lines(kStop).size();
        Messages messages;
        // A writable copy of the local node's name that ends with its NUL.
        std::vector<char> local(c.local, c.local + strlen(c.local) + 1);
        EXPECT_EQ(balance_singletons(local.data()), c.want_rc) << c.name;
        const time_t after = time(nullptr);
        EXPECT_EQ(journal_lines(kStop).size() - stops_before, static_cast<size_t>(c.want_stops)) << c.name;
        EXPECT_EQ(messages.ids(), c.want_ids) << c.name;
        const std::string trace = messages.trace_text();
        // The traces must appear in the listed order: each search starts after the end of the
        // previous match. After a miss, at stays where it was, so the traces that follow are still
        // checked.
        size_t at = 0;
        for (const std::string &want : c.want_traces) {
            size_t found = trace.find(want, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << want << "\n" << trace;
            at = found == std::string::npos ? at : found + want.size();
        }
        if (c.want_eligible_in > 0) {
            // The status was written when the case began; the announced wait shrinks by the seconds since.
            const long announced = eligible_in(trace);
            EXPECT_LE(announced, c.want_eligible_in) << c.name;
            // For example, when one second passes, the announced wait may be 3499 or 3500.
            EXPECT_GE(announced, c.want_eligible_in - (after - before)) << c.name;
        }
        // After each case, status_files_left must report no status files.
        EXPECT_EQ(status_files_left(), std::vector<std::string>()) << c.name;
    }
    unsetenv("TZ");
}

TEST(Balancer, LocalNodeMissingNamesItAndTheCount)
{
    set_definitions("<standard>" + singleton("s", 0, 3, 0) + "</standard>");
    set_status(nodes("", "", ""));
    Messages messages;
    char local[] = "elsewhere";
    EXPECT_EQ(balance_singletons(local), -1);
    // The double blanks and the "( 3 elements)" are matched exactly as the balancer writes them.
    EXPECT_NE(messages.text().find("Unable to find the local node ('elsewhere') in the list ( 3 elements)  of node "
                                   "loads."),
              std::string::npos)
        << messages.text();
    EXPECT_NE(messages.text().find("Error rebalancing singletons in group 0 at inertia level  0"), std::string::npos)
        << messages.text();
}

TEST(Balancer, DistinctGroupsAndInertias)
{
    // The definitions start zeroed; only the group and the inertia are set.
    singleton_def defs[4] = {};
    const int groups[] = {2, 0, 2, -1}, inertias[] = {5, 1, 1, 1};
    for (int i = 0; i < 4; i++) {
        defs[i].group = groups[i];
        defs[i].inertia = inertias[i];
    }
    int *values = nullptr, n = 0;
    // From the groups {2, 0, 2, -1} come the distinct values in ascending order. The caller frees
    // the array with free. An empty input gives a null array and a count of 0.
    ASSERT_EQ(get_groups(defs, 4, &values, &n), 0);
    EXPECT_EQ(std::vector<int>(values, values + n), (std::vector<int>{-1, 0, 2}));
    free(values);
    ASSERT_EQ(get_inertias(defs, 4, &values, &n), 0);
    EXPECT_EQ(std::vector<int>(values, values + n), (std::vector<int>{1, 5}));
    free(values);
    ASSERT_EQ(get_groups(defs, 0, &values, &n), 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(n, 0);
}

TEST(Balancer, EffectiveLoadSaturates)
{
    // Three instances of load INT_MAX would overflow an int sum, and two of INT_MIN would too.
    singleton_instance up[3] = {}, down[2] = {};
    for (singleton_instance &s : up) {
        s.running = 1;
        s.load = INT_MAX;
    }
    // Had up[2] been counted, its INT_MIN would pull the total below INT_MAX. The expected INT_MAX
    // therefore shows that it is excluded.
    up[2].group = 1; // above the group asked for: not counted
    up[2].load = INT_MIN;
    for (singleton_instance &s : down) {
        s.running = 1;
        s.load = INT_MIN;
    }
    char a[] = "a", b[] = "b";
    // Node a has the three instances of up and node b the two of down.
    node_load loads[2] = {{a, 0, 3, up}, {b, 0, 2, down}};
    calculate_effective_load(loads, 2, 0);
    // INT_MAX plus INT_MAX stays at INT_MAX, and INT_MIN plus INT_MIN stays at INT_MIN.
    EXPECT_EQ(loads[0].effective_load, INT_MAX);
    EXPECT_EQ(loads[1].effective_load, INT_MIN);
    // The extreme disparity and proposals are computed without overflow; no manager runs, so nothing moves.
    EXPECT_EQ(find_eligible_balance_candidate(loads, 2, &loads[0], 0, 0), nullptr);
}

} // namespace
