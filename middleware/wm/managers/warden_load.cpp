// The node's load for the component's process group, as the load calculator prints it, and the back-off
// that a node waits before it tries to take the right to run. A run of the calculator may go on while the
// warden waits for the right to run or backs off (warden_load_job): its answer counts when it comes in time.
#include "warden.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kAnswerSize = 1024; // the answer's text is at most one byte less

// Reads what the calculator has written until the deadline: true at the end of its output.
bool read_until(warden_load_job *job, double deadline)
{
    int fd = fileno(job->output);
    for (;;) {
        double left = deadline - warden_monotonic_seconds();
        int timeout = std::isinf(left)              ? -1
                      : left <= 0                   ? 0
                      : left >= INT_MAX / 1000      ? INT_MAX
                                                    : static_cast<int>(std::ceil(left * 1000));
        struct pollfd ready = {fd, POLLIN, 0};
        int rc = poll(&ready, 1, timeout);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return rc < 0; // an error ends the reading as its end would
        char piece[256];
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        size_t room = kAnswerSize - 1 - job->answer.size();
        job->answer.append(piece, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
}

} // namespace

int warden_parse_load_answer(const char *answer, int *load)
{
    if (*answer == '\0')
        return -1;
    errno = 0;
    char *end = nullptr;
    long value = strtol(answer, &end, 10);
    if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return -1;
    *load = static_cast<int>(value);
    return 0;
}

int warden_load_job_start(warden_load_job *job, char *load_calculator, char *nodeid, int group)
{
    job->output = nullptr;
    job->pid = -1;
    std::string group_arg, nodeid_arg;
    try {
        job->answer.clear();
        group_arg = "--group=" + std::to_string(group);
        nodeid_arg = std::string("--nodeid=") + nodeid;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    char *const argv[] = {load_calculator, group_arg.data(), nodeid_arg.data(), nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "running '%s %s %s'", WVX_STRING, load_calculator, WVX_STRING, group_arg.c_str(),
             WVX_STRING, nodeid_arg.c_str());
    job->output = mw_open_cmd_output(argv, &job->pid);
    return job->output != nullptr ? 0 : -1;
}

int warden_load_job_wait(warden_load_job *job, double deadline, int *load)
{
    if (!read_until(job, deadline))
        return 1;
    unsigned char status = mw_close_cmd_output(job->output, job->pid);
    job->output = nullptr;
    if (!job->answer.empty() && job->answer.back() == '\n')
        job->answer.pop_back();
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Returned string from load calculator: '%s' Return Code: %d", WVX_STRING,
             job->answer.c_str(), WVX_INT, status);
    if (status != 0)
        return -1;
    return warden_parse_load_answer(job->answer.c_str(), load);
}

void warden_load_job_end(warden_load_job *job)
{
    if (job->output == nullptr)
        return;
    // The output is not read to its end: a process that the calculator started may hold it open for long.
    kill(job->pid, SIGKILL);
    fclose(job->output);
    job->output = nullptr;
    while (waitpid(job->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "The load calculator did not answer in time");
}

int get_node_load_for_process_group(char *load_calculator, char *nodeid, int group, int *load)
{
    warden_load_job job;
    if (warden_load_job_start(&job, load_calculator, nodeid, group) != 0)
        return -1;
    return warden_load_job_wait(&job, INFINITY, load) == 0 ? 0 : -1;
}

uint64_t warden_backoff_seconds(unsigned int loadunit_secs, int load, unsigned int startfailure_secs,
                                int failed_starts)
{
    uint64_t load_part = load > 0 ? uint64_t{loadunit_secs} * static_cast<uint64_t>(load) : 0;
    uint64_t failure_part = failed_starts > 0 ? uint64_t{startfailure_secs} * static_cast<uint64_t>(failed_starts) : 0;
    return load_part + failure_part;
}
