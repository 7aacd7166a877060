// The process status file: the component's state on this node, published to the cluster as one block of
// exactly 65536 bytes (the management text, a NUL, blanks), never truncated. The status script of the
// cluster reads it, and asks whether this process still holds its write lock.
//
// A reader must never find a file that is not whole: neither an empty one (a starting warden, or one killed
// before its first write) nor one half rewritten. Each status is therefore written complete into a staging
// file beside the node's directory (where the status script looks for no status), locked, and only then
// renamed over the status file's name; its descriptor takes the place of the replaced file's, whose lock ends
// at the next publication. The name thus always names a whole status, locked by its warden while that lives;
// a warden killed at any moment leaves the last whole one, and at worst a staging file that its successor
// reuses. The status file is a plain 0600 file of the daemon's user, so that nobody else can open it and
// hold a lock on it.
#include "warden.h"

#include "mw_logging.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kStatusBlockSize = 65536;
constexpr mode_t kStatusFileMode = 0600;

const char kStatusFormat[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<management>\n"
                             "    <manager_pid>%d</manager_pid>\n"
                             "    <managee_is_running>%s</managee_is_running>\n"
                             "    <managee_is_enabled>%s</managee_is_enabled>\n"
                             "    <managee_unsuccessful_starts>%d</managee_unsuccessful_starts>\n"
                             "    <managee_unsuccessful_start_attempt_time>%s</managee_unsuccessful_start_attempt_time>\n"
                             "</management>\n";

// The status file that warden_status_publish published, and its staging file; empty before.
std::string published_name;
std::string staging_name;
// The description of the file that the last publication replaced, kept (and so locked) until the next one:
// a reader that opened the file just before the rename still finds its manager's lock on it.
int replaced_fd = -1;

const char *flag_text(int flag) { return flag == 1 ? "true" : "false"; }

// Writes the whole block at offset 0 of fd: 0, or -1 after message 6203 or 6205.
int write_block(int fd, const char *block)
{
    if (lseek(fd, 0, SEEK_SET) == static_cast<off_t>(-1)) {
        MW_MSG(WVX_LEVEL_ERROR, 6203, "Unable to seek to update running status: %1d", WVX_INT, errno);
        return -1;
    }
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
        return -1;
    }
    return 0;
}

// The staging file of statusname ("<collection>/<node>/<component>"): "<collection>/.<node>.<component>",
// outside every node's directory. One warden per node and component uses it, under its instance lock.
bool form_staging_name(const std::string &statusname, std::string *staging)
{
    size_t component = statusname.rfind('/');
    size_t node = component == std::string::npos || component == 0 ? std::string::npos
                                                                    : statusname.rfind('/', component - 1);
    if (node == std::string::npos)
        return false;
    *staging = statusname.substr(0, node + 1) + "." + statusname.substr(node + 1, component - node - 1) + "." +
               statusname.substr(component + 1);
    return true;
}

// Takes the whole-file write lock of fd's open file description without waiting: 0, or -1 with errno. The
// lock is the description's, not the process's, so that it moves with the description to the status file's
// descriptor; a process's lock would end with the close of the staging descriptor.
int lock_status(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc;
    while ((rc = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return rc;
}

// Publishes block as the status file: written and locked under the staging name, then renamed over the
// status file's name, and put at *fd (replacing the descriptor of the file it replaced) or, with *fd -1,
// returned in it. 0, or -1 with the published status unchanged.
int publish(const char *block, int *fd)
{
    unlink(staging_name.c_str()); // a staging file that a killed warden left
    int next = open(staging_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStatusFileMode);
    if (next < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to create '%s': errno %d", WVX_STRING, staging_name.c_str(), WVX_INT,
                 errno);
        return -1;
    }
    bool ready = fchmod(next, kStatusFileMode) == 0 && write_block(next, block) == 0 && lock_status(next) == 0;
    if (!ready || rename(staging_name.c_str(), published_name.c_str()) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to publish '%s': errno %d", WVX_STRING, published_name.c_str(),
                 WVX_INT, errno);
        close(next);
        unlink(staging_name.c_str());
        return -1;
    }
    if (*fd >= 0) {
        int kept = fcntl(*fd, F_DUPFD_CLOEXEC, 0);
        dup3(next, *fd, O_CLOEXEC);
        close(next);
        if (replaced_fd >= 0)
            close(replaced_fd);
        replaced_fd = kept;
    } else {
        *fd = next;
    }
    return 0;
}

// The status block, or nullptr after message 6202; the caller frees it.
char *format_block(int pid, int running, int enabled, int num_unsuccessful_starts, const char *start_attempt_time)
{
    char *block = static_cast<char *>(malloc(kStatusBlockSize));
    if (block == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 6202, "Unable to allocate memory to update running status");
        return nullptr;
    }
    memset(block, ' ', kStatusBlockSize);
    snprintf(block, kStatusBlockSize, kStatusFormat, pid, flag_text(running), flag_text(enabled),
             num_unsuccessful_starts, start_attempt_time != nullptr ? start_attempt_time : "");
    return block;
}

} // namespace

int warden_status_publish(const char *statusname, int *fd, int pid, int enabled)
{
    try {
        published_name = statusname;
        if (!form_staging_name(published_name, &staging_name)) {
            published_name.clear();
            return -1;
        }
    } catch (const std::bad_alloc &) {
        published_name.clear();
        return -1;
    }
    char *block = format_block(pid, 0, enabled, 0, nullptr);
    int rc = block != nullptr ? publish(block, fd) : -1;
    free(block);
    return rc;
}

int updateRunningStatus(int fd, int pid, int running, int enabled, int num_unsuccessful_starts,
                        char *start_attempt_time)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID,
             "managing_info_fd=%d, running_status=%d, num_unsuccessful_starts=%d, start_attempt_time=%s", WVX_INT, fd,
             WVX_INT, running, WVX_INT, num_unsuccessful_starts, WVX_STRING,
             start_attempt_time != nullptr ? start_attempt_time : "(null)");
    char *block = format_block(pid, running, enabled, num_unsuccessful_starts, start_attempt_time);
    if (block == nullptr)
        return -1;
    int rc = published_name.empty() ? write_block(fd, block) : publish(block, &fd);
    free(block);
    return rc;
}
