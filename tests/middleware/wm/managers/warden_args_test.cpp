// warden's command line: every check in its order with its exact text after the help screen, the group's
// forms and limits, and the names that become paths.
#include "warden.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kHelp[] =
    "Usage: warden --mountpoint=mount --controlscript=script --processname=name [--updatefilename=name] "
    "[--daemonize] [--lockfile=filename] [--load_calculator=script --group=group]\n"
    "\nOptions:\n"
    "  -h, --help              This help screen.\n"
    "  -d, --daemonize         Run as a daemon as soon as we begin the monitoring loop.\n"
    "  -m, --mountpoint        Specifies the mountpoint for this collection.\n"
    "  -s, --controlscript     Specifies the fully-qualified path of the management script for this process.\n"
    "  -u, --updatefilename    Optional. Specifies the fully-qualified path of the file that contains a date for the "
    "last time this process should update its configuration.\n"
    "  -n, --processname       Specifies the human-readable nice name of the process being managed. Used to report "
    "status.\n"
    "  -f, --lockfile          Optional. Specifies the fully-qualified path of the lockfile. This is implemented "
    "using advisory locking via fcntl. DORN implements advisory locking in a fully-distributed manner. This means "
    "that if a global DORN file is specified as a lock file (for example /vemk_utility/mylockfile) then the process "
    "being managed will be run exactly once across the entire cluster. If a DORN file local to a collection is "
    "specified as a lock file (for example /vemk/collection1/vlt/mylockfile) then the process being managed will be "
    "run exactly once across the entire cluster for that collection. If a file in the local filesystem is specified "
    "(for example /opt/osprel/vemk/mylockfile) then the process being managed will be run exactly once on the local "
    "node. If no lockfile is specified, then the process being managed will be run exactly once per instance of this "
    "management process, subject to the controlscript return value for -getrunningstate.\n"
    "  -l, --load_calculator   Optional. Specifies the fully-qualified path of the script that determines current "
    "load on this node. This is used to adjust how often this script attempts to re-start the managed process.\n"
    "  -g, --group           Specifies the process group for this process. This is used for load balancing "
    "calculations. Mandatory option if load_calculator is specified\n"
    "\n";

// Each field starts at a value parse_args never produces when it succeeds (rc -1, group 99, flags
// -1, null strings). A test can therefore tell whether a result was written: the last block of
// EveryOptionInBothForms expects 0 and null where options are absent.
struct Parsed {
    int rc = -1;
    std::string err;
    char *mount = nullptr, *script = nullptr, *update = nullptr, *calc = nullptr, *lock = nullptr, *name = nullptr;
    unsigned int group = 99;
    int daemonize = -1, dummy = -1;
};

// Builds a C-style argv with "warden" as argv[0] and a trailing null, and returns what parse_args
// wrote together with everything it printed on standard error.
Parsed parse(std::vector<std::string> args)
{
    // Static so that the char* results, which point into these strings, outlive the call. The next
    // parse replaces them, so a Parsed's strings are only valid until the following parse.
    static std::vector<std::string> kept; // optarg results point into the arguments
    kept = std::move(args);
    kept.insert(kept.begin(), "warden");
    std::vector<char *> argv;
    for (std::string &a : kept)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStderr();
    // The argument count leaves out the trailing null. For example, kBase gives 7 strings with
    // "warden" and an argv of 8 entries, so the count is 7.
    p.rc = parse_args(static_cast<int>(argv.size() - 1), argv.data(), &p.mount, &p.script, &p.update, &p.calc, &p.lock,
                      &p.name, &p.group, &p.daemonize, &p.dummy);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// The text of every refusal: the full help screen, then the error and a blank line. Texts that end
// in '\n' therefore give three newlines. "Unknown option." carries none, so it ends in two.
std::string refused(const char *text) { return std::string(kHelp) + "Error: " + text + "\n\n"; }

// The three mandatory options in valid form, so cases built with with() fail only because of the
// extra options they add.
const std::vector<std::string> kBase = {"-m", "/c1", "-s", "/bin/ctl", "-n", "indexer"};

std::vector<std::string> with(std::vector<std::string> extra)
{
    std::vector<std::string> args = kBase;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The order of the cases proves the order of the checks. A missing controlscript or processname is
// reported even when "-g x" is also invalid. The lockfile check comes before the group check, and
// a group needs a load_calculator even when -f is given. Groups of -1, "2x", "" and 2147483648
// (2^31) are refused. A trailing "-m" with no value counts as an unknown option. Path and name
// checks come only after every presence check.
TEST(WardenArgs, ChecksInOrderWithTheirTexts)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"-s", "/bin/ctl", "-n", "x"}, "Missing mountpoint parameter.\n"},
        {{"-m", "/c1", "-n", "x", "-g", "x"}, "Missing controlscript parameter.\n"},
        {{"-m", "/c1", "-s", "/bin/ctl", "-g", "x"}, "Missing processname parameter.\n"},
        {with({"-l", "/bin/calc", "-g", "x"}), "load_calculator without lockfile is meaningless. Missing lockfile parameter.\n"},
        {with({"-l", "/bin/calc"}), "load_calculator without group is meaningless. Missing group parameter.\n"},
        {with({"--group=3", "-f", "/lock"}), "group without load_calculator is meaningless. Missing load_calculator parameter.\n"},
        {with({"-l", "/c", "-f", "/l", "--group=-1"}), "Invalid group parameter. Must be a positive integer.\n"},
        {with({"-l", "/c", "-f", "/l", "-g", "2x"}), "Invalid group parameter. Must be a positive integer.\n"},
        {with({"-l", "/c", "-f", "/l", "-g", ""}), "Invalid group parameter. Must be a positive integer.\n"},
        {with({"-l", "/c", "-f", "/l", "-g", "2147483648"}), "Invalid group parameter. Must be a positive integer.\n"},
        {with({"-x"}), "Unknown option."},
        {with({"--nonsense"}), "Unknown option."},
        {{"-s", "/bin/ctl", "-n", "x", "-m"}, "Unknown option."},
        {{"-m", "c1", "-s", "/bin/ctl", "-n", "x"},
         "Invalid mountpoint parameter. Must be an absolute path without '.' or '..' components.\n"},
        {{"-m", "/c1/../c2", "-s", "/bin/ctl", "-n", "x"},
         "Invalid mountpoint parameter. Must be an absolute path without '.' or '..' components.\n"},
        {{"-m", "/c1/.", "-s", "/bin/ctl", "-n", "x"},
         "Invalid mountpoint parameter. Must be an absolute path without '.' or '..' components.\n"},
        {{"-m", "/c1", "-s", "/bin/ctl", "-n", "a/b"},
         "Invalid processname parameter. Must be a file name without '/', not '.' or '..'.\n"},
        {{"-m", "/c1", "-s", "/bin/ctl", "-n", ".."},
         "Invalid processname parameter. Must be a file name without '/', not '.' or '..'.\n"},
        {{"-m", "/c1", "-s", "/bin/ctl", "-n", ""},
         "Invalid processname parameter. Must be a file name without '/', not '.' or '..'.\n"},
    };
    // Every refusal returns 1 and prints exactly the help screen followed by its error, nothing
    // else.
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, 1) << c.error;
        EXPECT_EQ(p.err, refused(c.error)) << c.error;
    }
}

// With -h before an unknown -x, help wins: the return is still 1, but no "Error:" line follows.
// The help never names the dummy option, although --dummy_mount and -y are accepted.
TEST(WardenArgs, HelpWithoutErrorAndNoDummyMountLine)
{
    Parsed p = parse(with({"-h", "-x"}));
    EXPECT_EQ(p.rc, 1);
    EXPECT_EQ(p.err, kHelp);
    EXPECT_EQ(p.err.find("dummy"), std::string::npos);
    EXPECT_EQ(parse({"--help"}).err, kHelp);
}

TEST(WardenArgs, EveryOptionInBothForms)
{
    // Long options take their values after '='. The trailing "extra" is not an option and is not
    // refused: the return is 0.
    Parsed p = parse({"--mountpoint=/vemk_collections/c1", "--controlscript=/bin/ctl", "--processname=indexer",
                      "--updatefilename=/u", "--lockfile=/l", "--load_calculator=/c", "--group=3", "--daemonize",
                      "--dummy_mount", "extra"});
    ASSERT_EQ(p.rc, 0) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.mount, "/vemk_collections/c1");
    EXPECT_STREQ(p.script, "/bin/ctl");
    EXPECT_STREQ(p.name, "indexer");
    EXPECT_STREQ(p.update, "/u");
    EXPECT_STREQ(p.lock, "/l");
    EXPECT_STREQ(p.calc, "/c");
    EXPECT_EQ(p.group, 3u);
    EXPECT_EQ(p.daemonize, 1);
    EXPECT_EQ(p.dummy, 1);

    // The short forms take their values as separate arguments. -y sets the same result as
    // --dummy_mount.
    p = parse(with({"-u", "/u", "-f", "/l", "-l", "/c", "-g", "3", "-d", "-y"}));
    ASSERT_EQ(p.rc, 0) << p.err;
    EXPECT_STREQ(p.update, "/u");
    EXPECT_EQ(p.group, 3u);
    EXPECT_EQ(p.daemonize, 1);
    EXPECT_EQ(p.dummy, 1);

    // The accepted group range ends at both bounds, 0 and 2147483647 (2^31 - 1). One past it is
    // refused in ChecksInOrderWithTheirTexts.
    p = parse(with({"-l", "/c", "-f", "/l", "-g", "0"}));
    ASSERT_EQ(p.rc, 0) << p.err;
    EXPECT_EQ(p.group, 0u);
    p = parse(with({"-l", "/c", "-f", "/l", "-g", "2147483647"}));
    ASSERT_EQ(p.rc, 0) << p.err;
    EXPECT_EQ(p.group, 2147483647u);

    // Results not given are cleared; the root and doubled slashes are plain mounts.
    p = parse({"-m", "//vemk_collections//c1/", "-s", "/bin/ctl", "-n", "..x"});
    ASSERT_EQ(p.rc, 0) << p.err;
    EXPECT_EQ(p.update, nullptr);
    EXPECT_EQ(p.lock, nullptr);
    EXPECT_EQ(p.calc, nullptr);
    EXPECT_EQ(p.group, 0u);
    EXPECT_EQ(p.daemonize, 0);
    EXPECT_EQ(p.dummy, 0);
}

} // namespace
