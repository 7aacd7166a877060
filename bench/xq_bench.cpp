// xq_bench.cpp - one run of the XML query stand-in, as the programs start it once per value they read,
// against a bare process start: `xq_attr` answering an attribute of a small status document alternates
// with /bin/true. The way is the whole start of a process and the wait for its exit, so the ratio is
// what each value read costs the programs over the start of a process that does nothing.
//
// The journal is left out (VEMK_JOURNAL unset), as outside the sandbox: only the tool's own cost counts.
// Each way runs kRuns times; the last line holds the medians in seconds: "XQ_ATTR TRUE".
#include "bench_alternate.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char **environ;

namespace {

// A process start takes about a millisecond: many runs make the medians steady on a busy machine.
constexpr int kRuns = 1000;

// A small document of the kind the balancer reads, 172 bytes.
const char kDocument[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<STATUS><COLLECTIONS><COLLECTION TYPE=\"standard\" MOUNT=\"/vemk_collections/c1\">"
                         "<NODE ID=\"node1\"/></COLLECTION></COLLECTIONS></STATUS>\n";

// Starts argv[0]'s program as path with the argument vector and waits for it; its time in seconds, or -1
// when it cannot start or does not exit with status 0.
double run(const char *path, const std::vector<const char *> &args)
{
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    double start = bench::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    double took = bench::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

} // namespace

int main()
{
    unsetenv("VEMK_JOURNAL");
    char file[] = "/tmp/xq_bench.XXXXXX";
    int fd = mkstemp(file);
    if (fd < 0 || write(fd, kDocument, sizeof kDocument - 1) != static_cast<ssize_t>(sizeof kDocument - 1)) {
        perror("xq_bench: document");
        return 1;
    }
    close(fd);
    const std::vector<const char *> xq = {"xq_attr", "STATUS/COLLECTIONS/COLLECTION", "MOUNT", file};
    bench::Medians m = bench::alternate([&] { return run(XQ_PROGRAM, xq); }, [] { return run("/bin/true", {"true"}); },
                                        kRuns);
    unlink(file);
    if (!m.ok()) {
        fprintf(stderr, "xq_bench: a run failed\n");
        return 1;
    }
    bench::print_medians(m);
    return 0;
}
