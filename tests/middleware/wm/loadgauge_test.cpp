// loadgauge as warden runs it: the command line, the documented example loads over fixture statuses, the
// real status script over process status files, and its behaviour under concurrency and failing tools.
#include "mw_paths.h"
#include "wm_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace wmtest;

namespace {

// The same path is run as argv[0] and appears in the usage line, so help() can build the exact
// text loadgauge is expected to print.
const char kLoadgauge[] = "/opt/osprel/vemk/bin/loadgauge";

// Builds the usage text expected on standard error; an error adds an "Error: " line plus two
// newlines, so a message that already ends in a newline (the missing and invalid parameter ones)
// ends with three newlines, while "Unknown option." ends with two.
std::string help(const char *error)
{
    std::string text = std::string("Usage: ") + kLoadgauge +
                       " --nodeid=id --group=group\n\nOptions:\n"
                       "  -h, --help          This help screen.\n"
                       "  -n, --nodeid        Specifies the unique id of the node for which to calculate load for "
                       "the indicated process group.\n"
                       "  -g, --group         Specifies the group for which load is to be calculated.\n\n";
    if (error != nullptr)
        text += std::string("Error: ") + error + "\n\n";
    return text;
}

// nodeA runs singletons of loads 2 (group 0), 3 (group 1) and 5 (group 2) and has a stopped one of load 7
// (group 0); nodeB runs the last; nodeC is listed without components.
void example_cluster()
{
    set_definitions("<standard>" + singleton("two", 0, 2, 0) + singleton("three", 0, 3, 1) + singleton("five", 0, 5, 2) +
                    singleton("seven", 0, 7, 0) + "</standard>");
    // "seven" is listed on nodeA but not running, and nodeC is an empty element, so nodeC is a
    // known node (answer 0) while an unlisted node such as nodeZ gets -1.
    set_status("<COLLECTION TYPE=\"standard\" MOUNT=\"/m1\"><NODE ID=\"nodeA\">" + running("two") + running("three") +
               running("five") + running("seven", false) + "</NODE><NODE ID=\"nodeB\">" + running("seven") +
               "</NODE><NODE ID=\"nodeC\"/></COLLECTION>");
}

// The smallest cluster: nodeA runs one singleton of load 5 in group 1.
void tiny_cluster()
{
    set_definitions("<standard>" + singleton("five", 0, 5, 1) + "</standard>");
    set_status("<COLLECTION TYPE=\"standard\" MOUNT=\"/m1\"><NODE ID=\"nodeA\">" + running("five") +
               "</NODE></COLLECTION>");
}

struct LineCase {
    const char *name;
    std::vector<std::string> args;
    std::string want_out;
    std::string want_err;
    int want_status;
};

TEST(Loadgauge, CommandLine)
{
    example_cluster();
    // Every failure prints -1 on standard output and exits 255, the low 8 bits of -1. Short
    // options take their value from the next argument, a bare --nodeid counts as an unknown
    // option, a missing node id is reported before a bad group, and 2147483648 is one past the
    // largest int, so it is rejected.
    const LineCase cases[] = {
        {"help", {"--help"}, "-1\n", help(nullptr), 255},
        {"short help", {"-h", "--nodeid=nodeA"}, "-1\n", help(nullptr), 255},
        {"unknown option", {"--nodeid=nodeA", "--group=1", "-x"}, "-1\n", help("Unknown option."), 255},
        {"a missing value", {"--group=1", "--nodeid"}, "-1\n", help("Unknown option."), 255},
        {"no node id", {"--group=1"}, "-1\n", help("Missing nodeid parameter.\n"), 255},
        {"node id checked before group", {"--group=1x"}, "-1\n", help("Missing nodeid parameter.\n"), 255},
        {"no group", {"--nodeid=nodeA"}, "-1\n", help("Missing group parameter.\n"), 255},
        {"1x", {"--nodeid=nodeA", "--group=1x"}, "-1\n", help("Invalid group parameter.\n"), 255},
        {"empty group", {"--nodeid=nodeA", "--group="}, "-1\n", help("Invalid group parameter.\n"), 255},
        {"group beyond an int", {"-n", "nodeA", "-g", "2147483648"}, "-1\n", help("Invalid group parameter.\n"), 255},
        {"the last occurrence wins", {"--nodeid=nodeB", "--group=2", "-n", "nodeA", "-g", "1"}, "5\n", "", 0},
        {"group 1", {"--group=1", "--nodeid=nodeA"}, "5\n", "", 0},
        {"group -1", {"--group=-1", "--nodeid=nodeA"}, "0\n", "", 0},
        {"a node without components", {"--group=5", "--nodeid=nodeC"}, "0\n", "", 0},
        {"an unlisted node", {"--group=1", "--nodeid=nodeZ"}, "-1\n", "", 255},
    };
    for (const LineCase &c : cases) {
        // The tool path is placed ahead of the case's arguments as argv[0]; the case name tags
        // each failing expectation.
        std::vector<std::string> args = {kLoadgauge};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = run(args);
        EXPECT_EQ(o.out, c.want_out) << c.name;
        EXPECT_EQ(o.err, c.want_err) << c.name;
        EXPECT_EQ(o.status, c.want_status) << c.name;
    }
    // Runs after all fifteen cases, the failing ones included.
    EXPECT_EQ(status_files_left(), std::vector<std::string>());
}

TEST(Loadgauge, UnreadableInputsAreSaid)
{
    example_cluster();
    // With empty status text and a second argument of 1, loadgauge must report the node loads as
    // unobtainable; the message goes to standard output, ahead of the -1.
    set_status("", 1);
    Outcome o = run({kLoadgauge, "--nodeid=nodeA", "--group=1"});
    EXPECT_EQ(o.out, "Couldn't get node loads\n-1\n");
    EXPECT_EQ(o.status, 255);
    // An unclosed definitions document must give its own message, with the same -1 and status 255.
    write_file(MW_COLLECTION_DEFINITIONS_FILE, "<DEFINITIONS>");
    o = run({kLoadgauge, "--nodeid=nodeA", "--group=1"});
    EXPECT_EQ(o.out, "Couldn't get singleton definitions\n-1\n");
    EXPECT_EQ(o.status, 255);
}

// A process status file as warden writes it: the text, a NUL and blanks up to 65536 bytes.
void status_file(const std::string &node, const std::string &name, bool running, bool enabled)
{
    // Status files live under the load collections directory, in the collection c1 and then one
    // directory per node; the file name is the component name.
    const std::string dir = std::string(MW_LOAD_COLLECTIONS_DIR) + "/vemk_collections/c1/" + node;
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    // The manager pid is this test's own pid; whether a manager counts as running comes from the
    // lock holders set up by the test, not from this pid.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<management>\n    <manager_pid>" +
                       std::to_string(getpid()) + "</manager_pid>\n    <managee_is_running>" +
                       (running ? "true" : "false") + "</managee_is_running>\n    <managee_is_enabled>" +
                       (enabled ? "true" : "false") +
                       "</managee_is_enabled>\n    <managee_unsuccessful_starts>0</managee_unsuccessful_starts>\n"
                       "    <managee_unsuccessful_start_attempt_time></managee_unsuccessful_start_attempt_time>\n"
                       "</management>\n";
    // The XML is followed by a NUL and padded with blanks to exactly 65536 bytes, so the reader
    // must cope with the NUL and the trailing blanks.
    text += '\0';
    text.resize(65536, ' ');
    write_file(dir + "/" + name, text);
}

TEST(Loadgauge, OverTheRealStatusScript)
{
    // With this variable unset, the duty roster tool builds the status from the status files below
    // rather than from a fixture status.
    unsetenv("VEMK_DUTY_ROSTER_STATUS");
    // The shipped definitions: indexer (load 3, group 0) and migrator (load 2, group 1) in collection type
    // "standard", which the sandbox's collection c1 has.
    write_file(MW_COLLECTION_DEFINITIONS_FILE, read_file(WM_SHIPPED_DEFINITIONS));
    status_file("nodeA", "indexer", true, true);
    status_file("nodeA", "migrator", true, true); // its manager has gone: it does not count
    // auditor is not in the shipped definitions and is not held by any manager, so it must show up
    // as an "everywhere" component with MANAGER_RUNNING false.
    status_file("nodeA", "auditor", true, true);
    status_file("nodeB", "migrator", true, true);
    // Each helper process acts as one node's manager: it holds the fcntl lock of one status file,
    // and "held" is the answer awaited once the lock is taken.
    Driven manager_a(WM_LOCK_HELPER, {});
    Driven manager_b(WM_LOCK_HELPER, {});
    const std::string dir = std::string(MW_LOAD_COLLECTIONS_DIR) + "/vemk_collections/c1/";
    ASSERT_EQ(manager_a.ask("hold " + dir + "nodeA/indexer", "held"), "held\n");
    ASSERT_EQ(manager_b.ask("hold " + dir + "nodeB/migrator", "held"), "held\n");

    Outcome status = run({MW_DUTY_ROSTER_TOOL, "-status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_NE(status.out.find("<COLLECTION TYPE=\"standard\" MOUNT=\"/vemk_collections/c1\">"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("<COMPONENT TYPE=\"everywhere\" NAME=\"auditor\" ENABLED=\"true\" RUNNING=\"true\" "
                              "MANAGER_RUNNING=\"false\" UNSUCCESSFUL_STARTS=\"0\" UNSUCCESSFUL_START_TIME=\"\"/>"),
              std::string::npos)
        << status.out;

    // Each pair gives loadgauge's arguments and its expected standard output for the managers held
    // above.
    const std::pair<std::vector<std::string>, std::string> expected[] = {
        {{"--nodeid=nodeA", "--group=1"}, "3\n"},
        {{"--nodeid=nodeB", "--group=1"}, "2\n"},
        {{"--nodeid=nodeB", "--group=0"}, "0\n"},
    };
    for (const auto &[args, want] : expected) {
        std::vector<std::string> argv = {kLoadgauge};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_EQ(run(argv).out, want) << args[0] << " " << args[1];
    }

    // A malformed status file on nodeB makes the query for nodeA fail as well, so one unreadable
    // node spoils every answer; it is then removed so that the later tests do not see it.
    write_file(dir + "nodeB/broken", "<management>");
    Outcome broken = run({kLoadgauge, "--nodeid=nodeA", "--group=1"});
    EXPECT_EQ(broken.out, "Couldn't get node loads\n-1\n");
    unlink((dir + "nodeB/broken").c_str());
}

TEST(Loadgauge, SixteenAtOnceAndPlantedLinks)
{
    tiny_cluster();
    // Links at the names a status file made from the time would have, for the coming seconds.
    const time_t now = time(nullptr);
    std::vector<std::string> targets;
    for (time_t t = now; t < now + 4; t++) {
        const std::string target = "/tmp/precious_" + std::to_string(t);
        write_file(target, "precious");
        ASSERT_EQ(symlink(target.c_str(), ("/tmp/node_loads_" + std::to_string(t)).c_str()), 0);
        targets.push_back(target);
    }
    std::vector<Started> runs;
    // All sixteen runs are started before any is finished, so they overlap in time and race for
    // the same names.
    for (int i = 0; i < 16; i++)
        runs.push_back(start({kLoadgauge, "--nodeid=nodeA", "--group=1"}));
    for (Started &s : runs) {
        Outcome o = finish(s);
        EXPECT_EQ(o.out, "5\n");
        EXPECT_EQ(o.status, 0);
    }
    // Each link target must still read "precious", which shows that no run wrote through a planted
    // link.
    for (const std::string &target : targets)
        EXPECT_EQ(read_file(target), "precious");
    // The links themselves must still be links; the test then removes them, since it made them.
    for (time_t t = now; t < now + 4; t++) {
        struct stat st;
        EXPECT_EQ(lstat(("/tmp/node_loads_" + std::to_string(t)).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        unlink(("/tmp/node_loads_" + std::to_string(t)).c_str());
    }
    EXPECT_EQ(status_files_left(), std::vector<std::string>());
}

TEST(Loadgauge, FailingAttributeToolNeverGivesASmallerLoad)
{
    tiny_cluster();
    // xq_attr fails with status 2 on its Nth run.
    WrappedTool failing(MW_XQ_ATTR_TOOL,
                        "#!/bin/sh\nn=$(($(cat /tmp/xq_runs 2>/dev/null || echo 0) + 1))\necho $n >/tmp/xq_runs\n"
                        "[ \"$n\" = \"$XQ_FAIL_AT\" ] && exit 2\nexec " + WrappedTool::real(MW_XQ_ATTR_TOOL) +
                            " \"$@\"\n");

    unlink("/tmp/xq_runs");
    forget_walks();
    // The counter starts at 1, so XQ_FAIL_AT=0 never matches; this clean run records how many
    // xq_attr calls one loadgauge query makes.
    ASSERT_EQ(run({kLoadgauge, "--nodeid=nodeA", "--group=1"}, {"XQ_FAIL_AT=0"}).out, "5\n");
    const int runs = std::stoi(read_file("/tmp/xq_runs"));
    // Failing exactly the nth of those calls, for each n, must give the failure message and status
    // 255, never a number.
    for (int n = 1; n <= runs; n++) {
        unlink("/tmp/xq_runs");
        forget_walks();
        Outcome o = run({kLoadgauge, "--nodeid=nodeA", "--group=1"}, {"XQ_FAIL_AT=" + std::to_string(n)});
        EXPECT_EQ(o.out, "Couldn't get node loads\n-1\n") << "failing run " << n;
        EXPECT_EQ(o.status, 255) << "failing run " << n;
    }
    EXPECT_EQ(status_files_left(), std::vector<std::string>());
}

} // namespace
