// shepherd's command line, the number that sum_groups answers and the node ids that can name files.
#include "shepherd.h"
#include "shepherd_help_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Parsed {
    int result;
    std::string collections_file;
    int daemonize;
    int balance;
    std::string err;
};

// Prepends the program path that kHelp's usage line prints, then passes parse_args a
// null-terminated argv whose pointers point into the by-value args, so they stay valid through the
// call.
Parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "/opt/osprel/vemk/bin/shepherd");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Parsed parsed = {};
    char *file = nullptr;
    // Flushes first so nothing buffered before the call ends up in the capture.
    fflush(stderr);
    FILE *capture = tmpfile();
    int saved = dup(STDERR_FILENO);
    // Points descriptor 2 at the temporary file, so everything parse_args writes to stderr lands
    // there.
    dup2(fileno(capture), STDERR_FILENO);
    parsed.result = parse_args(static_cast<int>(args.size()), argv.data(), &file, &parsed.daemonize, &parsed.balance);
    // Flushes again before restoring, so buffered output from parse_args goes to the capture and
    // not the terminal.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    rewind(capture);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, capture)) > 0;)
        parsed.err.append(buffer, n);
    fclose(capture);
    // The file pointer is read only when parse_args returns 0.
    if (parsed.result == 0)
        parsed.collections_file = file;
    return parsed;
}

TEST(ShepherdArgs, OptionsTable)
{
    const std::string kDefault = "/vemk_utility/config/collections.middleware.xml";
    struct Case {
        std::vector<std::string> args;
        std::string file;
        int daemonize;
        int balance;
    } cases[] = {
        {{}, kDefault, 0, 0},
        {{"-b", "-d"}, kDefault, 1, 1},
        {{"--balance", "--daemonize", "--collectionsfile=/x/c.xml"}, "/x/c.xml", 1, 1},
        {{"-c", "/y.xml", "stray", "-b"}, "/y.xml", 0, 1},
        {{"-c/z.xml", "-c", "/last.xml"}, "/last.xml", 0, 0},
        {{"--collectionsfile", "/w.xml"}, "/w.xml", 0, 0},
    };
    // A stray non-option argument does not fail the parse, and a repeated -c keeps the last value:
    // "-c/z.xml -c /last.xml" yields "/last.xml".
    for (const Case &c : cases) {
        Parsed parsed = parse(c.args);
        SCOPED_TRACE(c.file);
        EXPECT_EQ(parsed.result, 0);
        EXPECT_EQ(parsed.collections_file, c.file);
        EXPECT_EQ(parsed.daemonize, c.daemonize);
        EXPECT_EQ(parsed.balance, c.balance);
        EXPECT_EQ(parsed.err, "");
    }
}

TEST(ShepherdArgs, HelpAndUsageErrors)
{
    // For an unknown option or a -c with no value, the help screen comes first and the error line
    // follows it.
    const std::string kUnknown = std::string(kHelp) + "Error: Unknown option.\n\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-h"}, kHelp},
        {{"-b", "--help", "-x"}, kHelp},
        {{"-x"}, kUnknown},
        {{"--bogus"}, kUnknown},
        {{"-c"}, kUnknown},
        {{"--collectionsfile"}, kUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed parsed = parse(c.args);
        EXPECT_EQ(parsed.result, 1);
        EXPECT_EQ(parsed.err, c.err);
    }
}

// Only one trailing newline is accepted: "3\n" gives 3, while "3\n\n" and "3 " fail. A leading
// space is fine, and 2147483647 passes while 2147483648 fails.
TEST(ShepherdArgs, CollectionCount)
{
    struct Case {
        const char *line;
        int result;
        int count;
    } cases[] = {
        {"0", 0, 0},           {"3\n", 0, 3},      {" 12", 0, 12},        {"2147483647", 0, INT_MAX},
        {"", -1, 0},           {"\n", -1, 0},      {"2x", -1, 0},         {"3 ", -1, 0},
        {"-1", -1, 0},         {"2147483648", -1, 0}, {"99999999999999999999", -1, 0}, {"3\n\n", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The -7 sentinel is checked only on success, so a failing parse may leave count
        // untouched.
        int count = -7;
        EXPECT_EQ(parse_collection_count(c.line, &count), c.result);
        if (c.result == 0) {
            EXPECT_EQ(count, c.count);
        }
    }
}

// An id is usable when it is non-empty, is not "." or "..", and has no slash; "..." and spaces
// pass.
TEST(ShepherdArgs, NodeIdsThatNameOneFile)
{
    for (const char *good : {"node1", "a.b", "...", "x y"})
        EXPECT_TRUE(shepherd_nodeid_usable(good)) << good;
    for (const char *bad : {"", ".", "..", "a/b", "/", "node1/"})
        EXPECT_FALSE(shepherd_nodeid_usable(bad)) << bad;
}

} // namespace
