// invoke_control_script inside the sandbox: the script's status, its joined output in the trace, a mount
// that holds shell syntax arriving as one argument, and output far beyond the kept 1 MiB.
#include "mw_logging.h"
#include "warden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mw_open_logs writes to these files; only the trace is checked.
const char kMsgLog[] = "/tmp/ics_log.txt";
const char kTrcLog[] = "/tmp/ics_trace.txt";

// Reads the trace from a byte offset, so each case sees only what it wrote itself.
std::string trace_since(long at)
{
    std::ifstream in(kTrcLog);
    in.seekg(at);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing trace counts as size 0, so the first case reads it from the start.
long trace_size()
{
    struct stat st;
    return stat(kTrcLog, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string make_script(const std::string &name, const std::string &body)
{
    std::string path = "/tmp/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

TEST(InvokeControlScript, StatusAndTracedAnswer)
{
    mw_open_logs("WM", "ics_test", kMsgLog, kTrcLog, "INFO", "DEBUG_MAX");
    // Quotes, a semicolon, $( ) and backticks: if any shell parsed the mount, /tmp/pwned would be
    // created.
    const std::string hostile = "/c 1 \"q\" 'r'; $(touch /tmp/pwned) `touch /tmp/pwned`";
    struct {
        const char *name;
        std::string script;
        std::string mount;
        int want;
        std::string want_answer; // "" : not checked
    } cases[] = {
        {"status 0", make_script("ok", "exit 0"), "/c1", 0, ""},
        {"nothing printed, status 1", make_script("one", "exit 1"), "/c1", 1, "''"},
        {"both streams, status 7", make_script("seven", "echo to-out; echo to-err >&2; exit 7"), "/c1", 7,
         "'to-out\nto-err'"},
        {"mount with shell syntax is one argument", make_script("args", "printf '[%s]\\n' \"$@\""), hostile, 0,
         "'[-getoperationalstate]\n[--mountpoint=" + hostile + "]'"},
        {"3 MiB of output keeps the status", make_script("big", "head -c 3145728 /dev/zero | tr '\\000' a; exit 9"),
         "/c1", 9, ""},
        {"missing script", "/tmp/no-such-script", "/c1", 255, "''"},
    };
    for (const auto &c : cases) {
        long at = trace_size();
        // The traced command shows the script, the operation with a leading dash, the mount point
        // and 2>&1, even though the mount arrives as one argument. The answer is in single quotes,
        // with both streams joined and the last newline gone.
        EXPECT_EQ(invoke_control_script(c.mount.c_str(), c.script.c_str(), "getoperationalstate"), c.want) << c.name;
        std::string command = c.script + " -getoperationalstate --mountpoint=" + c.mount + " 2>&1";
        std::string trace = trace_since(at);
        EXPECT_NE(trace.find("running '" + command + "'"), std::string::npos) << c.name << "\n" << trace;
        std::string returned = "Returned string from '" + command + "': \n";
        EXPECT_NE(trace.find(returned), std::string::npos) << c.name;
        // An empty answer skips the check; the 3 MiB case checks only that status 9 survives
        // output far beyond the kept 1 MiB.
        if (!c.want_answer.empty()) {
            EXPECT_NE(trace.find(returned + c.want_answer + "\nReturn Code: " + std::to_string(c.want) + "\n"),
                      std::string::npos)
                << c.name << "\n" << trace;
        }
    }
    EXPECT_NE(access("/tmp/pwned", F_OK), 0);
    // A null mount gives 255, the same as a missing script.
    EXPECT_EQ(invoke_control_script(nullptr, "/tmp/ok", "start"), 255);
    mw_close_logs();
}

} // namespace
