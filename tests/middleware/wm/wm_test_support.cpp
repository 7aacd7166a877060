// Fixtures of the balancer tests: definitions, workload statuses, the control script, logs.
#include "wm_test_support.h"

#include "mw_logging.h"
#include "mw_paths.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <sstream>

// spawn_with copies this environment so that every child gets the test's variables, including
// those set by set_status.
extern char **environ;

namespace wmtest {

namespace {

// Every set_status call rewrites this one path, and duty_roster finds it through
// VEMK_DUTY_ROSTER_STATUS.
const char kStatusFixture[] = "/tmp/fixture_status.xml";

void element(std::string &xml, const char *name, const char *value)
{
    // The value is inserted unescaped, which lets component pass the ready-made BALANCING children
    // through. A null value adds nothing, and that is how optional elements are left out.
    if (value != nullptr)
        xml += std::string("<") + name + ">" + value + "</" + name + ">";
}

void attribute(std::string &xml, const char *name, const char *value)
{
    // The value is not escaped, so it must not contain a double quote. A null value leaves the
    // attribute out, but an empty string still writes NAME="".
    if (value != nullptr)
        xml += std::string(" ") + name + "=\"" + value + "\"";
}

} // namespace

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read_file(const std::string &path)
{
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string component(const char *type, const char *name, const char *control, const char *inertia,
                      const char *load, const char *group)
{
    std::string xml = "<COMPONENT>";
    element(xml, "TYPE", type);
    element(xml, "NAME", name);
    element(xml, "CONTROL", control);
    // BALANCING is built on its own so that its children nest inside it. balancing.c_str() is
    // never null, so an empty BALANCING element is written even when all three values are null.
    std::string balancing;
    element(balancing, "INERTIA", inertia);
    element(balancing, "LOAD", load);
    element(balancing, "GROUP", group);
    element(xml, "BALANCING", balancing.c_str());
    return xml + "</COMPONENT>";
}

std::string singleton(const std::string &name, int inertia, int load, int group, const std::string &control)
{
    // For example, singleton("a", 2, 5, 1) gives
    // <INERTIA>2</INERTIA><LOAD>5</LOAD><GROUP>1</GROUP> inside BALANCING, with /tmp/ctl as
    // CONTROL by default.
    return component("singleton", name.c_str(), control.c_str(), std::to_string(inertia).c_str(),
                     std::to_string(load).c_str(), std::to_string(group).c_str());
}

void set_definitions(const std::string &inner)
{
    write_file(MW_COLLECTION_DEFINITIONS_FILE, "<?xml version=\"1.0\"?>\n<DEFINITIONS>" + inner + "</DEFINITIONS>\n");
}

void set_status(const std::string &collections, int exit_code, bool whole)
{
    // With whole set, the text is used unchanged, so a test can supply a document of any shape.
    // Otherwise the components are wrapped in the declaration, STATUS and COLLECTIONS.
    write_file(kStatusFixture, whole ? collections
                                     : "<?xml version=\"1.0\"?>\n<STATUS><COLLECTIONS>" + collections +
                                           "</COLLECTIONS></STATUS>\n");
    // Overwriting means the latest call wins. Programs started later through run, start or Driven
    // inherit both variables through environ.
    setenv("VEMK_DUTY_ROSTER_STATUS", kStatusFixture, 1);
    setenv("VEMK_DUTY_ROSTER_EXIT", std::to_string(exit_code).c_str(), 1);
}

std::string status_component(const char *type, const char *name, const char *enabled, const char *manager,
                             const char *running, const char *starts, const char *time)
{
    std::string xml = "<COMPONENT";
    attribute(xml, "TYPE", type);
    attribute(xml, "NAME", name);
    attribute(xml, "ENABLED", enabled);
    attribute(xml, "MANAGER_RUNNING", manager);
    attribute(xml, "RUNNING", running);
    attribute(xml, "UNSUCCESSFUL_STARTS", starts);
    attribute(xml, "UNSUCCESSFUL_START_TIME", time);
    return xml + "/>";
}

std::string running(const std::string &name, bool is_running)
{
    // The declared defaults apply here, so the element also carries UNSUCCESSFUL_STARTS="0" and an
    // empty UNSUCCESSFUL_START_TIME.
    return status_component("singleton", name.c_str(), "true", "true", is_running ? "true" : "false");
}

std::vector<std::string> status_files_left()
{
    std::vector<std::string> left;
    DIR *d = opendir("/tmp");
    while (d != nullptr) {
        const dirent *e = readdir(d);
        if (e == nullptr)
            break;
        // This matches names that begin with the 11 characters "node_loads_". Any such file in
        // /tmp counts, whoever left it there.
        if (strncmp(e->d_name, "node_loads_", 11) == 0)
            left.push_back(e->d_name);
    }
    if (d != nullptr)
        closedir(d);
    return left;
}

std::string walk_memo_file(const char *kind) { return std::string(MW_NODE_LOCK_DIR "/walk_memo/") + kind; }

void forget_walks()
{
    // A memo that does not exist yet is not an error here.
    unlink(walk_memo_file("singleton_definitions").c_str());
    unlink(walk_memo_file("node_loads").c_str());
}

// Only the last path component is kept, so "/a/b/xq_value" maps to "/tmp/real/xq_value". A name
// with no slash is kept whole, because npos + 1 is 0.
std::string WrappedTool::real(const std::string &tool) { return "/tmp/real/" + tool.substr(tool.rfind('/') + 1); }

WrappedTool::WrappedTool(const std::string &tool, const std::string &script) : tool_(tool)
{
    char target[4096] = {};
    // readlink does not add a terminator. The zeroed buffer and the byte held back keep target
    // terminated. A tool that is not a symbolic link fails here and leaves target_ empty.
    ssize_t n = readlink(tool.c_str(), target, sizeof target - 1);
    if (n <= 0 || unlink(tool.c_str()) != 0) {
        ADD_FAILURE() << "cannot take the place of " << tool;
        return;
    }
    target_ = target;
    mkdir("/tmp/real", 0755);
    // A link left by an earlier run is removed, so the symlink below can succeed.
    unlink(real(tool).c_str());
    EXPECT_EQ(symlink(target, real(tool).c_str()), 0);
    write_file(tool, script);
    EXPECT_EQ(chmod(tool.c_str(), 0755), 0);
}

WrappedTool::~WrappedTool()
{
    // An empty target_ means the constructor never replaced the tool, so there is nothing to put
    // back.
    if (target_.empty())
        return;
    EXPECT_EQ(unlink(tool_.c_str()), 0);
    EXPECT_EQ(symlink(target_.c_str(), tool_.c_str()), 0);
}

void install_control_script()
{
    // Each call appends the line "ctl ACTION NAME" to the file named by VEMK_JOURNAL, so
    // journal_lines("ctl ") finds it.
    write_file("/tmp/ctl", "#!/bin/sh\nprintf 'ctl %s %s\\n' \"$1\" \"$2\" >>\"$VEMK_JOURNAL\"\nexit 3\n");
    chmod("/tmp/ctl", 0755);
}

std::vector<std::string> journal_lines(const std::string &prefix)
{
    // VEMK_JOURNAL must be set before this is called, because getenv's result goes straight into a
    // string.
    std::istringstream in(read_file(getenv("VEMK_JOURNAL")));
    std::vector<std::string> lines;
    // A line is kept when it begins with prefix. An empty prefix keeps every line.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

namespace {

// Spawns args with env added; the given descriptors become standard input, output and error (-1: kept).
int spawn_with(const std::vector<std::string> &args, const std::vector<std::string> &env, int in, int out, int err,
               const std::vector<int> &close_in_child)
{
    // Working copies give data() a non-const char * for argv. Both words and env_words must
    // outlive posix_spawn.
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char **e = environ; *e != nullptr; e++)
        env_words.push_back(*e);
    // Added entries follow the inherited ones. A name that is already set is not replaced; both
    // entries are passed on.
    env_words.insert(env_words.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : env_words)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    for (int fd : close_in_child)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    // posix_spawn does no PATH lookup, so argv[0] must be a path. If the spawn fails, the result
    // is -1, and finish then has no child to wait for.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string read_all(int fd)
{
    std::string text;
    char block[4096];
    // The loop reads until end of file, which arrives only once every copy of the write end is
    // closed. EINTR is retried, and any other error keeps what was read so far.
    for (ssize_t n; (n = read(fd, block, sizeof block)) != 0;) {
        if (n > 0)
            text.append(block, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    return text;
}

int wait_status(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

Started start(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    int out[2], err[2];
    Started started;
    // With O_CLOEXEC, only the dup2 copies reach the child. Without it, any other child spawned
    // meanwhile could hold a write end open, and read_all would never see end of file.
    if (pipe2(out, O_CLOEXEC) != 0)
        return started;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return started;
    }
    // If the spawn fails, pid stays -1 but the read ends are still returned. finish then reads
    // nothing and leaves status at -1.
    started.pid = spawn_with(args, env, -1, out[1], err[1], {});
    // The parent's write ends are closed at once, so end of file depends only on the child.
    close(out[1]);
    close(err[1]);
    started.out_fd = out[0];
    started.err_fd = err[0];
    return started;
}

Outcome finish(Started started)
{
    Outcome outcome;
    // Standard error is read after standard output: the programs under test write little to it.
    outcome.out = read_all(started.out_fd);
    outcome.err = read_all(started.err_fd);
    close(started.out_fd);
    close(started.err_fd);
    if (started.pid > 0)
        outcome.status = wait_status(started.pid);
    return outcome;
}

Outcome run(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    // run blocks until the child exits. Calling start and finish separately lets the test act
    // while the child runs.
    return finish(start(args, env));
}

Driven::Driven(const std::string &program, const std::vector<std::string> &env)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    // Standard error is left as it is (-1), so the helper's errors go to the test's own standard
    // error.
    pid_ = spawn_with({program}, env, in[0], out[1], -1, {});
    close(in[0]);
    close(out[1]);
    in_fd_ = in[1];
    // The read end is wrapped in a FILE so that ask can read whole lines with fgets.
    out_ = fdopen(out[0], "r");
}

Driven::~Driven()
{
    // The input is closed first: the helper then sees end of file, its getline loop ends, and the
    // waitpid below can return instead of hanging.
    if (in_fd_ >= 0)
        close(in_fd_);
    if (out_ != nullptr)
        fclose(out_);
    if (pid_ > 0)
        wait_status(pid_);
}

std::string Driven::ask(const std::string &line, const std::string &until)
{
    std::string request = line + "\n";
    // On a short write, nothing is read and an empty answer is returned.
    if (write(in_fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return "";
    std::string answer;
    char buf[4096];
    // For example, ask("sync", "result ") returns anything the balancer printed, followed by
    // "result 0\n". End of file ends the loop early. A line longer than buf arrives in pieces, and
    // each piece is checked against until.
    while (fgets(buf, sizeof buf, out_) != nullptr) {
        answer += buf;
        if (strncmp(buf, until.c_str(), until.size()) == 0)
            break;
    }
    return answer;
}

void Driven::kill_hard()
{
    if (pid_ > 0) {
        // After reaping, pid_ is set to -1 so that the destructor does not wait a second time.
        kill(pid_, SIGKILL);
        wait_status(pid_);
        pid_ = -1;
    }
}

Messages::Messages() : LogCapture({"WM", "wm_test", "/tmp/wm_test_log.txt", "/tmp/wm_test_trace.txt"}) {}

} // namespace wmtest
