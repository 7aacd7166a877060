// Helpers for the tests that run the workload daemons inside the sandbox: files, the stand-ins' journal,
// the daemons' logs, waiting for what a daemon does, and whole-file fcntl locks seen from outside.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace daemon_test {

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

inline size_t count_of(const std::string &text, const std::string &needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The lines of text that hold needle, each with its line end.
inline std::string lines_with(const std::string &text, const std::string &needle)
{
    std::string found;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.substr(start, end - start).find(needle) != std::string::npos)
            found += text.substr(start, end - start);
        start = end;
    }
    return found;
}

// Polls until done() holds or `seconds` have passed; returns done().
inline bool wait_until(const std::function<bool()> &done, double seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The pid of the process that holds a whole-file write lock on path, 0 when it is free, -1 when path
// cannot be opened.
inline pid_t lock_holder(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    pid_t holder = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? lock.l_pid : 0;
    close(fd);
    return holder;
}

struct Process {
    pid_t pid = -1;
    std::string out_file;
    std::string err_file;
};

// Kills every process of the process group and reaps them: its leader, if it is a child of ours, and the
// tools that come to this process as their parents die (spawn makes it their subreaper). Once it returns, no
// tool of the group is left to write into the next test's state.
inline void kill_group_and_reap(pid_t group)
{
    if (group <= 1)
        return;
    kill(-group, SIGKILL);
    int status = 0;
    while (waitpid(-group, &status, 0) > 0 || errno == EINTR) {
    }
}

// Starts argv[0] with the caller's environment and the settings in env; its standard output and error go to
// the two files. The process leads a process group of its own, so that ending it also ends the tools it runs:
// a tool outliving a killed daemon would otherwise write into the next test's state. This process becomes
// the subreaper of everything it starts, so that it can reap those tools too, and a daemonized grandchild.
inline Process spawn(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                     const std::string &out = "/tmp/daemon_test.out", const std::string &err = "/tmp/daemon_test.err")
{
    Process process{-1, out, err};
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args_copy = args;
    std::vector<char *> argv;
    for (std::string &arg : args_copy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string &setting : env)
            replaced = replaced || entry.compare(0, setting.find('=') + 1, setting, 0, setting.find('=') + 1) == 0;
        if (!replaced)
            env_copy.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : env_copy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&process.pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        process.pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return process;
}

// Waits for the process to end by itself; its exit status, or 128 + signal, or -1 after `seconds`
// (the process and its group are then killed).
inline int wait_exit(Process &process, double seconds = 20)
{
    int status = 0;
    bool ended = wait_until([&] { return waitpid(process.pid, &status, WNOHANG) == process.pid; }, seconds);
    if (!ended)
        kill_group_and_reap(process.pid);
    process.pid = -1;
    if (!ended)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kills the process and every tool of its process group, and reaps them all.
inline void kill_and_reap(Process &process)
{
    if (process.pid <= 0)
        return;
    kill_group_and_reap(process.pid);
    process.pid = -1;
}

} // namespace daemon_test
