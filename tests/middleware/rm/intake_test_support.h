// Fixtures of intake's tests inside the sandbox: running the program and the policy engine, its logs,
// the stand-ins' journal, documents and their retention state on the collection /vemk_collections/c1.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rm_test_support.h"

extern char **environ;

namespace intake_test {

const std::string kBin = "/opt/osprel/vemk/bin/";
const std::string kIntake = kBin + "intake";
const std::string kSweep = kBin + "dornsweep";
const std::string kCol = "/vemk_collections/c1";
const std::string kLogDir = "/vemk_utility/log/KWZID/dm/" + kCol + "/node1";
const std::string kMsgLog = kLogDir + "/logs/dm_log.txt";
const std::string kTrcLog = kLogDir + "/ffdc/dm_trace.txt";
const std::string kIc = "/" + kCol + "/utility/ic/node1";

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Ran {
    int status = -1; // exit status, 128 + signal when killed
    std::string out, err;
};

// Runs args with the extra environment entries (NAME=VALUE, or NAME alone to remove it).
inline Ran run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    static int serial = 0;
    const std::string out = "/tmp/intake_test.out." + std::to_string(++serial);
    const std::string err = out + ".err";
    std::vector<std::string> env_words;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string name = std::string(*e).substr(0, std::string(*e).find('='));
        bool replaced = false;
        for (const std::string &x : env)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced)
            env_words.push_back(*e);
    }
    for (const std::string &x : env)
        if (x.find('=') != std::string::npos)
            env_words.push_back(x);
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : env_words)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Ran r;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

// What a log file or the journal gained since the mark was taken.
class Tail {
public:
    explicit Tail(const std::string &path) : path_(path)
    {
        struct stat st;
        start_ = stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    }
    std::string text() const { return read_file(path_).substr(static_cast<size_t>(start_)); }
    // The message numbers with their severity letters ("1604E"), in order.
    std::vector<std::string> ids() const { return rmtest::message_ids(text()); }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

private:
    std::string path_;
    off_t start_;
};

inline std::string journal_path() { return getenv("VEMK_JOURNAL"); }

inline std::string xattr(const std::string &path, const std::string &name)
{
    char value[4096];
    ssize_t n = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    return n < 0 ? "(absent)" : std::string(value, static_cast<size_t>(n));
}

// A fresh directory below the collection, with the collection's lock directory.
inline std::string fresh_dir(const std::string &name)
{
    std::string dir = kCol + "/" + name;
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline std::string make_doc(const std::string &dir, const std::string &name, const std::string &content = "content")
{
    std::string path = dir + "/" + name;
    write_file(path, content);
    return path;
}

// Runs intake LIST on a list file with the OPTS words.
inline Ran intake_list(const std::string &list, const std::vector<std::string> &opts,
                       const std::vector<std::string> &env = {})
{
    std::vector<std::string> args = {kIntake, "LIST", list};
    args.insert(args.end(), opts.begin(), opts.end());
    return run(args, env);
}

// A policy list record of the document as the policy engine writes it.
inline std::string record_of(const std::string &path, const std::string &show)
{
    struct stat st;
    lstat(path.c_str(), &st);
    std::string escaped;
    for (char c : path)
        escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return std::to_string(st.st_ino) + " 1 0 " + show + " -- " + escaped + "\n";
}

} // namespace intake_test
