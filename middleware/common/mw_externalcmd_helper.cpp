// Runs a sibling command from an argument vector and reads its standard output.
//
// Commands are started with posix_spawn, which is safe in the multi-threaded metadata file system; the pipe
// is close-on-exec, so a command started by one thread never inherits the pipe of another. A command's
// output is always read to its end, the part the caller does not want discarded, so that a command printing
// more than expected finishes its work instead of being ended by a broken pipe.
#include "mw_externalcmd_helper.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Owns one descriptor; closes it when it goes out of scope unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The environment of a command: the caller's, with each NAME=VALUE entry of add_env replacing the caller's
// entry of that name or added after them. The vector points into environ and add_env.
std::vector<char *> command_environment(char *const add_env[])
{
    std::vector<char *> env;
    for (char **e = environ; *e != nullptr; e++) {
        const char *eq = strchr(*e, '=');
        size_t name_len = eq != nullptr ? static_cast<size_t>(eq - *e) + 1 : strlen(*e);
        bool replaced = false;
        for (char *const *a = add_env; *a != nullptr && !replaced; a++)
            replaced = strncmp(*a, *e, name_len) == 0;
        if (!replaced)
            env.push_back(*e);
    }
    for (char *const *a = add_env; *a != nullptr; a++)
        env.push_back(*a);
    env.push_back(nullptr);
    return env;
}

// Starts argv with its standard output (and, when join_stderr is set, its standard error) on a new pipe and
// the environment of command_environment. Returns the pipe's read end, or -1.
int spawn_reading_stdout(char *const argv[], pid_t *pid, bool join_stderr = false, char *const add_env[] = nullptr)
{
    if (argv == nullptr || argv[0] == nullptr)
        return -1;
    std::vector<char *> env;
    if (add_env != nullptr) {
        try {
            env = command_environment(add_env);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    Fd out_r(fds[0]), out_w(fds[1]);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    int rc = posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
    if (rc == 0 && join_stderr)
        rc = posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDERR_FILENO);
    if (rc == 0)
        rc = posix_spawn(pid, argv[0], &actions, nullptr, argv, add_env != nullptr ? env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? out_r.release() : -1;
}

// Reads until want bytes have arrived or the output has ended, as one buffered read request would.
void read_up_to(int fd, char *buf, size_t want)
{
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
}

// Reads and discards the rest of the output.
void drain(int fd)
{
    char scratch[4096];
    ssize_t n;
    do {
        n = read(fd, scratch, sizeof scratch);
    } while (n > 0 || (n < 0 && errno == EINTR));
}

// Waits for the command; returns its exit code, or MW_CMD_NOT_RUN when it cannot be waited for or a signal
// ended it (a command that did not finish has not succeeded).
unsigned char wait_exit_code(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || !WIFEXITED(status))
        return MW_CMD_NOT_RUN;
    return static_cast<unsigned char>(WEXITSTATUS(status));
}

void strip_one_newline(char *text)
{
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == '\n')
        text[len - 1] = '\0';
}

// Reads the output of a started command into result as mw_run_pipe_cmd describes and waits for it.
unsigned char read_answer(int out_fd, pid_t pid, char *result, int result_len)
{
    Fd out(out_fd);
    const bool capture = result != nullptr && result_len > 0;
    if (capture)
        memset(result, 0, static_cast<size_t>(result_len));
    if (out.get() < 0)
        return MW_CMD_NOT_RUN;
    if (capture)
        read_up_to(out.get(), result, static_cast<size_t>(result_len) - 1);
    drain(out.get());
    out.reset();
    unsigned char code = wait_exit_code(pid);
    if (capture)
        strip_one_newline(result);
    return code;
}

} // namespace

unsigned char mw_run_pipe_cmd(char *const argv[], char *result, int result_len)
{
    pid_t pid = 0;
    int out = spawn_reading_stdout(argv, &pid);
    return read_answer(out, pid, result, result_len);
}

unsigned char mw_run_pipe_cmd_joined(char *const argv[], char *const add_env[], char *result, int result_len)
{
    pid_t pid = 0;
    int out = spawn_reading_stdout(argv, &pid, true, add_env);
    return read_answer(out, pid, result, result_len);
}

FILE *mw_open_cmd_output(char *const argv[], pid_t *pid)
{
    Fd out(spawn_reading_stdout(argv, pid));
    if (out.get() < 0)
        return nullptr;
    FILE *stream = fdopen(out.get(), "r");
    if (stream == nullptr) {
        out.reset();
        wait_exit_code(*pid);
        return nullptr;
    }
    out.release();
    return stream;
}

unsigned char mw_close_cmd_output(FILE *output, pid_t pid)
{
    drain(fileno(output));
    fclose(output);
    return wait_exit_code(pid);
}
