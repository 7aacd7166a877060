// Runs a program from an argument vector with extra environment settings and captures its standard output,
// standard error and exit status (for tests that run inside the sandbox, where /tmp is private).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    pid_t pid = -1;
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline RunResult run_capture(const std::vector<std::string> &args, const std::vector<std::string> &env_extra = {})
{
    RunResult result;
    const std::string out_file = "/tmp/run_capture.out";
    const std::string err_file = "/tmp/run_capture.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env_extra;
    std::vector<char *> envp;
    for (std::string &e : env_copy)
        envp.push_back(e.data());
    // The caller's environment less the names that env_extra sets.
    for (char **e = environ; *e != nullptr; e++) {
        bool overridden = false;
        for (const std::string &x : env_extra)
            overridden = overridden || strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        if (!overridden)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    int rc = posix_spawn(&result.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return result;
    int status = 0;
    while (waitpid(result.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_file);
    result.err = read_file(err_file);
    return result;
}
