// Shared fixtures of the balancer tests, which run inside the sandbox: the definitions and workload-status
// files they write, and the messages and traces the balancer logs.
#pragma once

#include "mw_log_capture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace wmtest {

// Writes text to path (replacing it).
void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);

// One COMPONENT element of the definitions file; a NULL value leaves its element out.
std::string component(const char *type, const char *name, const char *control, const char *inertia,
                      const char *load, const char *group);
// A singleton with whole-number values.
std::string singleton(const std::string &name, int inertia, int load, int group,
                      const std::string &control = "/tmp/ctl");
// Installs the definitions file: DEFINITIONS with the given inner XML.
void set_definitions(const std::string &inner);

// Makes duty_roster print status (the document's inner XML inside STATUS/COLLECTIONS, or a whole text when
// whole is set) and exit with exit_code.
void set_status(const std::string &collections, int exit_code = 0, bool whole = false);
// One COMPONENT element of the workload status; a NULL value leaves its attribute out.
std::string status_component(const char *type, const char *name, const char *enabled, const char *manager,
                             const char *running, const char *starts = "0", const char *time = "");
// A singleton that runs (true) or is stopped with its manager running (false).
std::string running(const std::string &name, bool is_running = true);

// Empties the node's memo of walk results, so that the next call reads through the XML tools.
void forget_walks();
// The memo file of one kind of walk ("singleton_definitions", "node_loads").
std::string walk_memo_file(const char *kind);

// Puts a shell script in the place of the XML tool at tool (a link to the multi-call tool, which knows its
// part by its name); the real tool stays reachable as /tmp/real/NAME. The link is put back on destruction.
class WrappedTool {
public:
    WrappedTool(const std::string &tool, const std::string &script);
    ~WrappedTool();
    WrappedTool(const WrappedTool &) = delete;
    WrappedTool &operator=(const WrappedTool &) = delete;
    // The real tool's path, for the script to run.
    static std::string real(const std::string &tool);

private:
    std::string tool_;
    std::string target_;
};

// The status files the balancer left under /tmp.
std::vector<std::string> status_files_left();

// A control script at /tmp/ctl that journals its arguments and exits with 0.
void install_control_script();
// The lines of the stand-ins' journal that begin with prefix.
std::vector<std::string> journal_lines(const std::string &prefix);

// The outcome of a program run: exit status (128 + signal when killed), standard output and error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs args (args[0] an absolute path) with env (NAME=VALUE) added to the test's environment.
Outcome run(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
// Starts args in the same way without waiting; finish() collects it.
struct Started {
    int pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};
Started start(const std::vector<std::string> &args, const std::vector<std::string> &env = {});
Outcome finish(Started started);

// A helper process driven through its standard input and output, one line at a time.
class Driven {
public:
    Driven(const std::string &program, const std::vector<std::string> &env);
    ~Driven();
    Driven(const Driven &) = delete;
    Driven &operator=(const Driven &) = delete;
    // Sends line and returns what the process prints up to and including the line that begins with until.
    std::string ask(const std::string &line, const std::string &until);
    void kill_hard();

private:
    int pid_ = -1;
    int in_fd_ = -1;
    FILE *out_ = nullptr;
};

// The messages and traces logged from its creation on (the logs are opened at the first one, message level
// INFO and trace level DEBUG_MAX).
class Messages : public mwtest::LogCapture {
public:
    Messages();
};

} // namespace wmtest
