// Fixtures of the reaper scenarios: see reaper_fixture.h.
#include "reaper_fixture.h"

#include "../el/raw_log_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

// The test's own environment, whose entries are copied into each reaper's environment unless
// overridden.
extern char **environ;

namespace reapertest {

const char kReaper[] = "/opt/osprel/vemk/bin/reaper";
const char kTraceLog[] = "/vemk_utility/log/KWZID/dm//vemk_collections/c1/node1/ffdc/de_trace.txt";
const char kMsgLog[] = "/vemk_utility/log/KWZID/dm//vemk_collections/c1/node1/logs/de_log.txt";
const char kStateFile[] = "/tmp/vault_gate_state";

void set_up_collection(int tracing_level)
{
    // The whole file is rewritten, so any other setting it held is gone; the state is set
    // operational as the last step.
    std::ofstream("/vemk_collections/c1/utility/config/collection.xml")
        << "<collection><logginglevel>3</logginglevel><tracinglevel>" << tracing_level
        << "</tracinglevel></collection>\n";
    set_state("1");
}

std::vector<std::string> make_docs(const std::string &dir, const std::string &prefix, int n)
{
    // A failing mkdir, as when dir exists already, is ignored, and each document is truncated to
    // empty even if an earlier run left it.
    mkdir(dir.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < n; i++) {
        paths.push_back(dir + "/" + prefix + std::to_string(i));
        int fd = open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        close(fd);
    }
    return paths;
}

void write_list(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string &line : lines)
        out << line << '\n';
}

void set_state(const std::string &state)
{
    // Replaced in one step, so the stand-in never reads a half-written state.
    std::string tmp = std::string(kStateFile) + ".new";
    // The temporary file lies beside kStateFile in /tmp, so the rename stays within one filesystem
    // and swaps the content whole.
    std::ofstream(tmp) << state << "\n";
    rename(tmp.c_str(), kStateFile);
}

pid_t start_reaper(const std::vector<std::string> &args, const std::string &tag, const std::vector<std::string> &env)
{
    // argv points into the strings of words, which must outlive the spawn; argv[0], the installed
    // path, is also the program posix_spawn runs.
    std::vector<std::string> words = {kReaper};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Entries are taken in priority: the state file, then the caller's env, then each inherited
    // variable whose name none of these sets; with env {"A=1"}, an inherited "A=0" is dropped
    // because strncmp compares "A=", the name up to and including '='.
    std::vector<std::string> env_words = {std::string("VEMK_VAULT_GATE_STATE=") + kStateFile};
    env_words.insert(env_words.end(), env.begin(), env.end());
    for (char **e = environ; *e != nullptr; e++) {
        bool overridden = false;
        for (const std::string &x : env_words)
            overridden = overridden || strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        if (!overridden)
            env_words.push_back(*e);
    }
    std::vector<char *> envp;
    for (std::string &e : env_words)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files are named after tag, so a background run and the foreground one ("fg") keep separate
    // output; each file is truncated when the run starts.
    std::string out = "/tmp/reaper." + tag + ".out", err = "/tmp/reaper." + tag + ".err";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // A failed spawn returns -1 instead of a pid.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Finished wait_reaper(pid_t pid, const std::string &tag)
{
    Finished f;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A run killed by a signal reports 128 plus the signal number, as shells do, so SIGKILL (9)
    // gives 137.
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    f.out = text_from("/tmp/reaper." + tag + ".out", 0);
    f.err = text_from("/tmp/reaper." + tag + ".err", 0);
    return f;
}

Finished run_reaper(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    return wait_reaper(start_reaper(args, "fg", env), "fg");
}

long size_of(const std::string &path)
{
    struct stat st;
    // A missing file counts as size 0, so an offset taken before a log exists later reads it from
    // its start.
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

std::string text_from(const std::string &path, long at)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty text.
    in.seekg(at);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    // Matches do not overlap: each search starts after the whole previous match, so "aa" occurs
    // once in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        n++;
    return n;
}

std::vector<Deletion> deletions(const std::string &prefix)
{
    std::vector<Deletion> found;
    // The raw log is read with the audit parsing library one event at a time; a record counts only
    // if it has the deletion type, a path and the ": exe=" marker.
    auparse_state_t *au = auparse_init(AUSOURCE_FILE, "/vemk_collections/c1/utility/raw_logs/node1.rawlog");
    if (au == nullptr)
        return found;
    while (auparse_next_event(au) > 0) {
        std::string record = auparse_get_record_text(au);
        size_t type_at = record.find("type=QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_");
        size_t path_at = record.find(" path=");
        size_t end = record.find(": exe=");
        if (type_at == std::string::npos || path_at == std::string::npos || end == std::string::npos)
            continue;
        Deletion d;
        // 43 is the length of the type prefix searched for, so type gets the rest of that word;
        // likewise 6 is the length of " path=" and 5 of " pid=", and the path runs up to ": exe=",
        // so a path with spaces stays whole.
        d.type = record.substr(type_at + 43, record.find(' ', type_at) - type_at - 43);
        d.path = record.substr(path_at + 6, end - path_at - 6);
        size_t pid_at = record.find(" pid=");
        d.pid = record.substr(pid_at + 5, record.find(' ', pid_at + 5) - pid_at - 5);
        // Only paths starting with prefix are kept, so a test sees its own documents among records
        // other runs left in the log.
        if (d.path.compare(0, prefix.size(), prefix) == 0)
            found.push_back(d);
    }
    auparse_destroy(au);
    return found;
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

} // namespace reapertest
