// Fixtures of the retention tests: documents on a dornfs collection, raw attribute bytes, file-system state,
// the audit events of a document, and the helper program that runs one operation in its own process.
#include "rm_test_support.h"

#include "../el/raw_log_reader.h"
#include "mw_logging.h"
#include "retention_int.h"
#include "rm_locking.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// The current environment, which run_op copies into the spawned program.
extern char **environ;

// rm_op has its own definition of this name and sets it to 1 with --normal; in the test binaries
// it stays 0.
int b_is_normal_ingestion = 0;

namespace rmtest {

const char kMount[] = "/vemk_collections/c1";

// Also creates the mirror of the mount under SURROGATE_LOCK_DIR. Because mount starts with "/",
// the joined path has a double slash.
std::string test_dir(const std::string &name, const std::string &mount)
{
    std::filesystem::create_directories(std::string(SURROGATE_LOCK_DIR) + "/" + mount);
    std::string dir = mount + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

// The file is opened for writing, which truncates it, and chmod then sets the mode exactly,
// whatever the umask.
std::string make_doc(const std::string &dir, const std::string &name, mode_t mode, const std::string &content)
{
    std::string path = dir + "/" + name;
    std::ofstream(path) << content;
    chmod(path.c_str(), mode);
    return path;
}

// Returns the hex text that follows "name=" up to the end of that line, for example "0x2d31". It
// returns "" when getfattr prints nothing for the attribute.
std::string xattr_hex(const std::string &path, const std::string &name)
{
    std::string cmd = "getfattr --absolute-names -e hex -n '" + name + "' '" + path + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    if (p != nullptr)
        pclose(p);
    size_t at = out.find(name + "=");
    if (at == std::string::npos)
        return "";
    std::string value = out.substr(at + name.size() + 1);
    return value.substr(0, value.find('\n'));
}

// If open fails, the default DornState is returned. A getter that fails leaves its field unset,
// except that getExpirationTime writes 0.
DornState dorn_state(const std::string &path)
{
    DornState s;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return s;
    getImmutable(fd, &s.immutable);
    getIndefinite(fd, &s.indefinite);
    getExpirationTime(fd, &s.expiration);
    close(fd);
    return s;
}

std::vector<std::string> events_of(const std::string &path, const std::string &mount)
{
    const char *node = getenv("VEMK_NODE_ID");
    // Without VEMK_NODE_ID, the file name is just ".rawlog".
    std::string raw_log = "/" + mount + "/utility/raw_logs/" + (node != nullptr ? node : "") + ".rawlog";
    std::vector<std::string> events;
    for (const std::string &text : user_texts(raw_log)) {
        if (text.find(" path=" + path) == std::string::npos)
            continue;
        // Only whole-path matches: the path item is followed by the end or a blank.
        size_t at = text.find(" path=" + path);
        // 6 is the length of " path=". A search for /a/b matches " path=/a/b" at the end of the
        // text or before a blank, but not " path=/a/bc".
        size_t end = at + 6 + path.size();
        if (end != text.size() && text[end] != ' ')
            continue;
        events.push_back(text.substr(5, text.find(' ') - 5));
    }
    return events;
}

// Runs fn in a forked child with no supplementary groups and with gid and uid set to uid. It
// returns fn's result through the exit status (low 8 bits only), 250 if the identity change fails,
// and -1 if the child does not exit normally.
int as_user(uid_t uid, const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(250);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// argv[0] is RM_OP_PROGRAM. The environment is the current one with env appended. words and
// env_words must outlive the raw pointers passed to posix_spawn.
int run_op(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    std::vector<std::string> words = {RM_OP_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char **e = environ; *e != nullptr; e++)
        env_words.push_back(*e);
    env_words.insert(env_words.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : env_words)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // As with wait_reaper, a death by signal is reported as 128 plus the signal; a failed spawn
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Messages::Messages() : LogCapture({"RM", "rm_test", "/tmp/rm_test_log.txt", "/tmp/rm_test_trace.txt"}) {}

} // namespace rmtest
