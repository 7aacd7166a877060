// The process status file: the component's state on this node, published to the cluster as one block of
// exactly 65536 bytes rewritten in place (the management text, a NUL, blanks), never truncated. The status
// script of the cluster reads it while this process holds its lock.
#include "warden.h"

#include "mw_logging.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr size_t kStatusBlockSize = 65536;

const char kStatusFormat[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<management>\n"
                             "    <manager_pid>%d</manager_pid>\n"
                             "    <managee_is_running>%s</managee_is_running>\n"
                             "    <managee_is_enabled>%s</managee_is_enabled>\n"
                             "    <managee_unsuccessful_starts>%d</managee_unsuccessful_starts>\n"
                             "    <managee_unsuccessful_start_attempt_time>%s</managee_unsuccessful_start_attempt_time>\n"
                             "</management>\n";

const char *flag_text(int flag) { return flag == 1 ? "true" : "false"; }

} // namespace

int updateRunningStatus(int fd, int pid, int running, int enabled, int num_unsuccessful_starts,
                        char *start_attempt_time)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID,
             "managing_info_fd=%d, running_status=%d, num_unsuccessful_starts=%d, start_attempt_time=%s", WVX_INT, fd,
             WVX_INT, running, WVX_INT, num_unsuccessful_starts, WVX_STRING,
             start_attempt_time != nullptr ? start_attempt_time : "(null)");
    char *block = static_cast<char *>(malloc(kStatusBlockSize));
    if (block == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 6202, "Unable to allocate memory to update running status");
        return -1;
    }
    memset(block, ' ', kStatusBlockSize);
    snprintf(block, kStatusBlockSize, kStatusFormat, pid, flag_text(running), flag_text(enabled),
             num_unsuccessful_starts, start_attempt_time != nullptr ? start_attempt_time : "");

    int rc = 0;
    if (lseek(fd, 0, SEEK_SET) == static_cast<off_t>(-1)) {
        MW_MSG(WVX_LEVEL_ERROR, 6203, "Unable to seek to update running status: %1d", WVX_INT, errno);
        rc = -1;
    } else {
        size_t done = 0;
        while (done < kStatusBlockSize) {
            ssize_t n = write(fd, block + done, kStatusBlockSize - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (done != kStatusBlockSize) {
            MW_MSG(WVX_LEVEL_ERROR, 6205, "Unable to write to update running status");
            rc = -1;
        }
    }
    free(block);
    return rc;
}
