// Node loads from fixture workload statuses printed by the duty_roster stand-in, read through xq_attr.
#include "node_loads.h"
#include "wm_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace wmtest;

namespace {

// One row of the Table test. status, exit_code and whole go to set_status. The row then checks
// get_node_singleton_loads's return code against want_rc, its nodes through describe() against
// want, the logged message ids in order against want_ids, and, where want_trace is given, that the
// trace holds that text.
struct LoadsCase {
    const char *name;
    std::string status; // inner XML of STATUS/COLLECTIONS (the whole document when whole is set)
    bool whole;
    int exit_code;
    int want_rc;
    std::string want; // the nodes as describe() shows them
    std::vector<std::string> want_ids;
    const char *want_trace; // a text the trace must hold, or NULL
};

// "node[name@mount enabled running manager starts time, ...]" for every node.
std::string describe(const node_load *loads, int count)
{
    std::string text;
    // When count is 0, or -1 as a failing row leaves it, the loop never runs and describe() gives
    // "", which is what failing rows expect.
    for (int n = 0; n < count; n++) {
        text += std::string(n > 0 ? " " : "") + loads[n].node_id + "[";
        for (int k = 0; k < loads[n].count; k++) {
            const singleton_instance &s = loads[n].instances[k];
            // The three flags print as digits in the order enabled, running, manager running, so
            // "101" means enabled, not running, manager running; then the failed starts, the last
            // failed start as epoch seconds, L load, G group and the control path, e.g.
            // "migrator@/m2 101 0 0 L2G1 /c/m".
            text += std::string(k > 0 ? ", " : "") + s.name + "@" + s.mount + " " + std::to_string(s.enabled) +
                    std::to_string(s.running) + std::to_string(s.manager_running) + " " +
                    std::to_string(s.unsuccessful_starts) + " " + std::to_string(s.last_unsuccessful_start) + " L" +
                    std::to_string(s.load) + "G" + std::to_string(s.group) + " " + s.control;
        }
        text += "]";
    }
    return text;
}

// A null type or mount leaves that attribute out; the "without MOUNT" row uses this to get 6415E.
std::string collection(const std::string &nodes, const char *type = "standard", const char *mount = "/m1")
{
    std::string xml = "<COLLECTION";
    if (type != nullptr)
        xml += std::string(" TYPE=\"") + type + "\"";
    if (mount != nullptr)
        xml += std::string(" MOUNT=\"") + mount + "\"";
    return xml + ">" + nodes + "</COLLECTION>";
}

// With no components the node has no instances and describe() shows it as "b[]", while it is still
// listed.
std::string node(const std::string &id, const std::string &components = "")
{
    return "<NODE ID=\"" + id + "\">" + components + "</NODE>";
}

class NodeLoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These definitions are what the expected texts read back: indexer with load 3 in group 0
        // and control /c/i, migrator with load 2 in group 1 and control /c/m, both under type
        // standard.
        set_definitions("<standard>" + singleton("indexer", 0, 3, 0, "/c/i") + singleton("migrator", 1, 2, 1, "/c/m") +
                        "</standard>");
    }
};

TEST_F(NodeLoads, Table)
{
    // The expected 1772366400 for "2026-03-01 12:00:00" is 20513 days times 86400 plus 43200
    // seconds, so it holds only if the time is read as UTC; a zone five hours off would move it by
    // 18000.
    setenv("TZ", "EST5EDT", 1); // the start time is UTC whatever the local zone
    const std::string stopped = "true\" MANAGER_RUNNING=\"true\" RUNNING=\"false";
    // Failing rows expect -1 and one id: 6419E when a value or the document cannot be parsed or a
    // node id overflows its field, 6420E when no definition matches the singleton's collection
    // type and name, 6415E for a missing MOUNT, 6414E when the status command exits non-zero.
    // Kinds other than singleton are skipped, yet must still carry ENABLED.
    const LoadsCase cases[] = {
        {"no COLLECTION", "", false, 0, 0, "", {}, nullptr},
        {"one node under two collections, a node without components",
         collection(node("a", running("indexer")) + node("b")) +
             collection(node("a", running("migrator", false)), "standard", "/m2"),
         false, 0, 0,
         "a[indexer@/m1 111 0 0 L3G0 /c/i, migrator@/m2 101 0 0 L2G1 /c/m] b[]", {}, nullptr},
        {"flags are set only by \"true\"",
         collection(node("a", status_component("singleton", "indexer", "TRUE", "true", "yes"))), false, 0, 0,
         "a[indexer@/m1 001 0 0 L3G0 /c/i]", {}, nullptr},
        {"manager not running: RUNNING not read",
         collection(node("a", status_component("singleton", "indexer", "true", "false", nullptr, nullptr, nullptr))),
         false, 0, 0, "a[indexer@/m1 100 0 0 L3G0 /c/i]", {}, nullptr},
        {"0 failed starts: no time read",
         collection(node("a", status_component("singleton", "indexer", "true", "true", "false", "0", nullptr))), false,
         0, 0, "a[indexer@/m1 101 0 0 L3G0 /c/i]", {}, nullptr},
        {"failed starts with their UTC time",
         collection(node("a", status_component("singleton", "indexer", "true", "true", "false", "2",
                                               "2026-03-01 12:00:00"))),
         false, 0, 0, "a[indexer@/m1 101 2 1772366400 L3G0 /c/i]", {}, nullptr},
        {"a time of five numbers",
         collection(node("a", status_component("singleton", "indexer", "true", "true", "false", "2",
                                               "2026-03-01 12:00"))),
         false, 0, -1, "", {"6419E"},
         "Unable to parse xml attribute UNSUCCESSFUL_START_TIME ('2026-03-01 12:00'). Could only parse 5 of 6 expected "
         "elements"},
        {"month 13", collection(node("a", status_component("singleton", "indexer", "true", "true", "false", "2",
                                                           "2026-13-01 12:00:00"))),
         false, 0, -1, "", {"6419E"}, nullptr},
        {"failed starts not a whole number",
         collection(node("a", status_component("singleton", "indexer", "true", "true", "false", "1x"))), false, 0, -1,
         "", {"6419E"}, nullptr},
        {"a skipped kind without ENABLED still fails",
         collection(node("a", running("indexer") + status_component("everywhere", "auditor", nullptr, "true", "true"))),
         false, 0, -1, "", {"6419E"}, nullptr},
        {"other kinds are skipped",
         collection(node("a", status_component("everywhere", "auditor", "true", "true", "true"))), false, 0, 0, "a[]",
         {}, nullptr},
        {"a singleton without definition", collection(node("a", running("ghost"))), false, 0, -1, "", {"6420E"},
         nullptr},
        {"a singleton of another collection type", collection(node("a", running("indexer")), "other"), false, 0, -1,
         "", {"6420E"}, nullptr},
        {"a collection without MOUNT", collection(node("a"), "standard", nullptr), false, 0, -1, "", {"6415E"}, nullptr},
        {"a node id too long for its field",
         collection(node(std::string(1024, 'n'))), false, 0, -1, "", {"6419E"}, nullptr},
        {"a damaged status is no smaller cluster", "<STATUS><COLLECTIONS><COLLECTION TYPE=\"standard\"", true, 0, -1, "",
         {"6419E"}, nullptr},
        {"the status script fails", collection(node("a")), false, 1, -1, "", {"6414E"}, nullptr},
    };
    singleton_def *defs = nullptr;
    int ndefs = 0;
    // The definitions are read once and shared by every row; the assertion ends the test when they
    // cannot be had.
    ASSERT_EQ(get_singleton_definitions(&defs, &ndefs), 0);
    for (const LoadsCase &c : cases) {
        set_status(c.status, c.exit_code, c.whole);
        Messages messages;
        // loads starts non-null and count at -1, so a failing call must itself set loads to
        // nullptr for the check below to pass.
        node_load *loads = reinterpret_cast<node_load *>(1);
        int count = -1;
        EXPECT_EQ(get_node_singleton_loads(&loads, &count, defs, ndefs), c.want_rc) << c.name;
        EXPECT_EQ(describe(loads, count), c.want) << c.name;
        EXPECT_EQ(messages.ids(), c.want_ids) << c.name;
        if (c.want_trace != nullptr) {
            // The trace is matched as a substring and is printed in full when it does not match.
            EXPECT_NE(messages.trace_text().find(c.want_trace), std::string::npos) << c.name << messages.trace_text();
        }
        if (c.want_rc != 0) {
            EXPECT_EQ(loads, nullptr) << c.name;
        }
        // Every row, whether it passes or fails, must leave no status file behind.
        EXPECT_EQ(status_files_left(), std::vector<std::string>()) << c.name;
        // This runs on every row, including failing rows where loads is expected to be nullptr.
        free_node_loads(loads, count);
    }
    free(defs);
    unsetenv("TZ");
}

TEST_F(NodeLoads, FailedStatusScriptNamesItsCommandAndStatus)
{
    set_status(collection(node("a")), 1);
    Messages messages;
    node_load *loads = nullptr;
    int count = 0;
    // No definitions are passed, since the call is expected to fail on the command's exit status
    // before any singleton is matched.
    EXPECT_EQ(get_node_singleton_loads(&loads, &count, nullptr, 0), -1);
    const std::string text = messages.text();
    EXPECT_NE(text.find("Command to generate workload status '/opt/osprel/vemk/bin/duty_roster -status > "
                        "\"/tmp/node_loads_"),
              std::string::npos)
        << text;
    // Two spaces come before the exit status 1 that set_status was given.
    EXPECT_NE(text.find("' failed. Error:  1"), std::string::npos) << text;
    EXPECT_EQ(status_files_left(), std::vector<std::string>());
}

// The loads as describe() shows them ("failed" when the call fails); *tool_runs is the number of xq_attr
// runs the call took.
std::string loads_now(singleton_def *defs, int ndefs, size_t *tool_runs)
{
    // The xq_attr journal lines are counted before and after the call, so tool_runs counts only
    // this call's runs; zero means the answer came without walking the status.
    const size_t before = journal_lines("xq_attr").size();
    node_load *loads = nullptr;
    int count = 0;
    // The loads are freed on both paths; a failure yields the text "failed" in place of a
    // description.
    std::string text = get_node_singleton_loads(&loads, &count, defs, ndefs) == 0 ? describe(loads, count) : "failed";
    free_node_loads(loads, count);
    *tool_runs = journal_lines("xq_attr").size() - before;
    return text;
}

// Two nodes under two collections, with a failed start and its time.
std::string memo_cluster(const char *indexer_running = "true")
{
    // Only indexer_running differs between calls, so memo_cluster("false") changes a single
    // attribute: nodeA's indexer goes from 111 to 101.
    return collection(node("nodeA", status_component("singleton", "indexer", "true", "true", indexer_running) +
                                        status_component("singleton", "migrator", "true", "true", "false", "2",
                                                         "2026-03-01 12:00:00")) +
                      node("nodeB")) +
           collection(node("nodeB", running("migrator")), "standard", "/m2");
}

TEST_F(NodeLoads, AnUnchangedStatusIsNotWalkedAgainAndAnyChangeIs)
{
    singleton_def *defs = nullptr;
    int ndefs = 0;
    ASSERT_EQ(get_singleton_definitions(&defs, &ndefs), 0);
    // Walks remembered by earlier tests are cleared first, so the first call below has to walk.
    forget_walks();
    set_status(memo_cluster());
    size_t runs = 0;
    const std::string walked = loads_now(defs, ndefs, &runs);
    EXPECT_GT(runs, 0u);
    EXPECT_EQ(loads_now(defs, ndefs, &runs), walked);
    // The same status with the same definitions must give the same text with no xq_attr run.
    EXPECT_EQ(runs, 0u) << "an unchanged status was walked again";

    set_status(memo_cluster("false"));
    const std::string stopped = loads_now(defs, ndefs, &runs);
    EXPECT_GT(runs, 0u);
    // One changed attribute must cause a new walk and a different answer, which is then remembered
    // in turn.
    EXPECT_NE(stopped, walked);
    EXPECT_EQ(loads_now(defs, ndefs, &runs), stopped);
    EXPECT_EQ(runs, 0u);

    // The same status matched with other definitions, or with the same ones in another order.
    defs[0].load = 9;
    // Raising indexer's load to 9 must show in the answer and force a walk, so remembered answers
    // depend on the definitions' values as well as on the status.
    EXPECT_NE(loads_now(defs, ndefs, &runs).find(" L9G0 "), std::string::npos);
    EXPECT_GT(runs, 0u);
    defs[0].load = 3;
    std::swap(defs[0], defs[1]);
    // With the original values in swapped order the text is unchanged, yet a walk is still
    // required, so the definitions' order also counts.
    EXPECT_EQ(loads_now(defs, ndefs, &runs), stopped);
    EXPECT_GT(runs, 0u);
    free(defs);
}

TEST_F(NodeLoads, AMemoThatCannotBeTrustedIsWalkedPast)
{
    singleton_def *defs = nullptr;
    int ndefs = 0;
    ASSERT_EQ(get_singleton_definitions(&defs, &ndefs), 0);
    // This is the record the walk leaves; each case below alters it after a fresh walk has written
    // it.
    const std::string file = walk_memo_file("node_loads");
    const struct {
        const char *name;
        std::function<void()> damage;
    } cases[] = {
        {"a node id changed",
         [&] {
             std::string record = read_file(file);
             const size_t at = record.find("nodeA");
             ASSERT_NE(at, std::string::npos);
             // at points at the 'n' of "nodeA", so at + 4 is the 'A' and the record then names
             // "nodeZ".
             record[at + 4] = 'Z';
             write_file(file, record);
         }},
        {"cut short", [&] { ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(read_file(file).size() - 20)), 0); }},
        {"writable by others", [&] { ASSERT_EQ(chmod(file.c_str(), 0622), 0); }},
        {"another user's", [&] { ASSERT_EQ(chown(file.c_str(), 1001, 1001), 0); }},
        {"a symbolic link to a whole record",
         [&] {
             ASSERT_EQ(rename(file.c_str(), (file + ".real").c_str()), 0);
             // The record keeps its full contents at file.real, but the memo path is now a
             // symbolic link to it.
             ASSERT_EQ(symlink((file + ".real").c_str(), file.c_str()), 0);
         }},
    };
    set_status(memo_cluster());
    for (const auto &c : cases) {
        // Each case starts with nothing remembered, so the first call walks and writes a new
        // record before the damage.
        forget_walks();
        size_t runs = 0;
        const std::string walked = loads_now(defs, ndefs, &runs);
        c.damage();
        // A damaged record must give the same answer by walking again, never by being read.
        EXPECT_EQ(loads_now(defs, ndefs, &runs), walked) << c.name;
        EXPECT_GT(runs, 0u) << c.name;
        // This removes the link target left by the last case; for the other cases no such file
        // exists and the failed unlink is ignored.
        unlink((file + ".real").c_str());
    }
    forget_walks();
    free(defs);
}

} // namespace
