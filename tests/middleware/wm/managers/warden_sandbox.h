// Helpers of the warden tests that run inside the sandbox: the workload configuration, starting and ending
// wardens, waiting for what they write, and reading the files they and the sample control script leave.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace wardentest {

const std::string kBin = "/opt/osprel/vemk/bin/";
const std::string kMount = "/vemk_collections/c1";
const std::string kConfig = "/vemk_utility/config/workloadmanager_config.xml";

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// The process manager's values; the collections manager's and balancer's are left to their defaults.
inline void write_config(unsigned interval, unsigned verifies, unsigned loadunit, unsigned startfailure,
                         unsigned settlement)
{
    std::ostringstream xml;
    xml << "<WorkloadManagerConfig><ProcessManager>"
        << "<HealthCheckIntervalSecs>" << interval << "</HealthCheckIntervalSecs>"
        << "<NumRequiredConsecutiveHealthyVerifies>" << verifies << "</NumRequiredConsecutiveHealthyVerifies>"
        << "<LoadUnitBasedFailoverBackoffSecs>" << loadunit << "</LoadUnitBasedFailoverBackoffSecs>"
        << "<StartFailureBasedFailoverBackoffSecs>" << startfailure << "</StartFailureBasedFailoverBackoffSecs>"
        << "<ProcessDeathSettlementPeriodSecs>" << settlement << "</ProcessDeathSettlementPeriodSecs>"
        << "</ProcessManager></WorkloadManagerConfig>\n";
    write_file(kConfig, xml.str());
}

// The collection's levels: messages INFO, traces as given.
inline void set_levels(int tracing)
{
    write_file(kMount + "/utility/config/collection.xml",
               "<collection><enabled>true</enabled><logginglevel>3</logginglevel><tracinglevel>" +
                   std::to_string(tracing) + "</tracinglevel></collection>\n");
}

// Starts a program with its output on /dev/null and extra environment entries.
inline pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env_extra = {})
{
    std::vector<std::string> copy = args, env_copy = env_extra;
    std::vector<char *> argv, envp;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env_copy)
        envp.push_back(e.data());
    for (char **e = environ; *e != nullptr; e++) {
        bool replaced = false;
        for (const std::string &x : env_extra)
            replaced = replaced || strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status of a child (128 + signal when killed), waiting at most timeout_s; -1 when it still runs.
inline int wait_exit(pid_t pid, double timeout_s = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        int status = 0;
        pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (rc < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline void end_process(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        wait_exit(pid, 5);
    }
}

// Polls until done() holds or timeout_s passes; its last answer.
inline bool wait_for(const std::function<bool()> &done, double timeout_s)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

inline size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

inline std::string message_log(const std::string &name, const std::string &node = "node1")
{
    return read_file("/vemk_utility/log/KWZID/wm/" + kMount + "/" + node + "/logs/mp_" + name + "_log.txt");
}

inline std::string trace_log(const std::string &name, const std::string &node = "node1")
{
    return read_file("/vemk_utility/log/KWZID/wm/" + kMount + "/" + node + "/ffdc/mp_" + name + "_trace.txt");
}

// The times of day, in seconds, of the trace lines that hold needle: "[YYYY-MM-DD HH:MM:SS.mmm+00:00] ...".
inline std::vector<double> trace_times(const std::string &trace, const std::string &needle)
{
    std::vector<double> times;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        int hours, minutes;
        double seconds;
        if (line.find(needle) != std::string::npos && line.size() > 24 &&
            sscanf(line.c_str() + 12, "%d:%d:%lf", &hours, &minutes, &seconds) == 3)
            times.push_back(hours * 3600 + minutes * 60 + seconds);
    }
    return times;
}

inline std::string status_path(const std::string &name, const std::string &node = "node1")
{
    return "/vemk_utility/load/collections//" + kMount + "/" + node + "/" + name;
}

// The management text of a status file, up to its NUL.
inline std::string status_text(const std::string &name, const std::string &node = "node1")
{
    std::string block = read_file(status_path(name, node));
    return block.substr(0, block.find('\0'));
}

inline std::string status_value(const std::string &text, const std::string &element)
{
    size_t from = text.find("<" + element + ">");
    size_t to = text.find("</" + element + ">");
    if (from == std::string::npos || to == std::string::npos)
        return "(missing)";
    from += element.size() + 2;
    return text.substr(from, to - from);
}

// The pid that holds a write lock on path, 0 when none does.
inline pid_t lock_holder(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc = fcntl(fd, F_GETLK, &lock);
    close(fd);
    return rc == 0 && lock.l_type != F_UNLCK ? lock.l_pid : 0;
}

// Whether a request for a lock of the file at path is blocked: a "N: -> KIND ADVISORY MODE PID MAJ:MIN:INODE
// START END" line of /proc/locks with the file's inode. (A wait on an open file description's lock shows no
// process id.)
inline bool lock_awaited(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode, owner, file;
        if (words >> number >> arrow >> kind >> advisory >> mode >> owner >> file && arrow == "->" &&
            file.substr(file.rfind(':') + 1) == std::to_string(st.st_ino))
            return true;
    }
    return false;
}

// The journal lines of one stand-in, in order.
inline std::vector<std::string> journal(const std::string &tool)
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(getenv("VEMK_JOURNAL")));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tool + "\t", 0) == 0)
            lines.push_back(line.substr(tool.size() + 1));
    return lines;
}

inline size_t journal_count(const std::string &tool, const std::string &args)
{
    size_t n = 0;
    for (const std::string &line : journal(tool))
        n += line == args ? 1 : 0;
    return n;
}

} // namespace wardentest
