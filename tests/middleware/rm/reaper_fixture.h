// Running the installed reaper inside the sandbox on the dornfs collection c1: documents and lists, runs
// in the foreground or the background, the storage manager stand-in's state, and what a run left in the
// trace log, the message log, the journal and the raw audit log.
#pragma once

#include "../common/lock_waiter.h"

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace reapertest {

extern const char kReaper[];   // the installed program
extern const char kTraceLog[]; // de_trace.txt of c1 on this node
extern const char kMsgLog[];   // de_log.txt of c1 on this node
extern const char kStateFile[]; // the file VEMK_VAULT_GATE_STATE names for every run

// Sets c1's message level to INFO and its trace level to tracing_level, and the storage manager's state
// to "1".
void set_up_collection(int tracing_level);

// Creates n empty documents dir/<prefix>0 ... and returns their paths.
std::vector<std::string> make_docs(const std::string &dir, const std::string &prefix, int n);
// Writes the list file path with each line followed by a newline (as given: no escaping).
void write_list(const std::string &path, const std::vector<std::string> &lines);

void set_state(const std::string &state);

struct Finished {
    int status = -1;
    std::string out, err;
};

// Starts reaper with args and extra environment entries; its output goes to files named after tag.
pid_t start_reaper(const std::vector<std::string> &args, const std::string &tag,
                   const std::vector<std::string> &env = {});
Finished wait_reaper(pid_t pid, const std::string &tag);
Finished run_reaper(const std::vector<std::string> &args, const std::vector<std::string> &env = {});

// The size of a file now (0 when missing), and its text from offset at.
long size_of(const std::string &path);
std::string text_from(const std::string &path, long at);
// How often needle occurs in text.
size_t count(const std::string &text, const std::string &needle);

// Waits up to seconds for pred, polling; returns its last value.
template <typename Pred> bool wait_for(double seconds, const Pred &pred)
{
    for (int i = 0; i < seconds * 100; i++) {
        if (pred())
            return true;
        usleep(10000);
    }
    return pred();
}

// The CONFIRM (or FAILED) records per pid for paths beginning with prefix in c1's raw log.
struct Deletion {
    std::string type;
    std::string path;
    std::string pid;
};
std::vector<Deletion> deletions(const std::string &prefix);

bool exists(const std::string &path);

} // namespace reapertest
