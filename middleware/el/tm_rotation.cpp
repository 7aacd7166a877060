// trailmaker's run: rotation of the live raw log, its validation and its conversion.
#include "trailmaker.h"

#include "convert_logfile.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "resume_point.h"
#include "tm_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kMsgOpenLog = 7010;
constexpr int kMsgNotSane = 7011;
constexpr int kMsgNoStatus = 7012;
constexpr int kMsgRotationTimeout = 7013;
constexpr int kMsgNoRotation = 7014;
constexpr int kMsgCorrupt = 7015;
constexpr int kMsgParseFailed = 7016;

constexpr int kRotationTries = 60;
constexpr unsigned kRotationPauseSeconds = 1; // between two looks for the rotated log
const char kStartMarker[] = "### Audit Log Start ###";
const char kEndMarker[] = "### Audit log closed by rotation mechanism ###";
constexpr off_t kEndMarkerOffset = sizeof kEndMarker; // the marker and one byte after it
constexpr int kMsgLockWait = 7018;
constexpr int kMsgLockUnusable = 7019;
constexpr int kMsgConvertedAlready = 7020;
const char kLockSuffix[] = ".lock";
constexpr mode_t kLockMode = 0600;

// Opens "<log>.lock" and waits for its exclusive flock: the lock of a raw log's conversion, which every run
// that converts the log holds, a normal run from before it rotates the live raw log (while the rotated log
// may not be there yet) until the conversion ends, a -r run while it converts the file it was given. The
// lock belongs to the open file description, which the audit tool and the sanitiser inherit
// (run_auditctl_rotate, convert_logfile.cpp), so a run killed while either still writes leaves the lock held
// until that program ends: the next run never reads a log that an earlier rotation or rewrite of it may still
// change, and never converts a log while another run converts it. A run that has to wait says so once. The
// lock file must be a regular file of the run's own user: nobody else can keep the run waiting by holding it.
// The descriptor, or -1 after message 7019.
int take_log_lock(const char *log)
{
    const std::string path = std::string(log) + kLockSuffix;
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kLockMode);
    } while (fd < 0 && errno == EINTR);
    std::string problem;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        problem = strerror(errno);
    else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
        problem = "it is not a regular file of the run's own user";
    int rc = -1;
    if (problem.empty()) {
        rc = flock(fd, LOCK_EX | LOCK_NB);
        if (rc != 0 && errno == EWOULDBLOCK) {
            tm_report(WVX_LEVEL_INFO, kMsgLockWait,
                      "Waiting for the lock %1s: another run of %2s, or a program it started, holds it.", path.c_str(),
                      log);
            while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
            }
        }
        if (rc != 0)
            problem = strerror(errno);
    }
    if (rc == 0)
        return fd;
    tm_report(WVX_LEVEL_ERROR, kMsgLockUnusable, "Unable to lock %1s with %2s: %3s.", log, path.c_str(),
              problem.c_str());
    if (fd >= 0)
        close(fd);
    return -1;
}

// The file that -r names, its links followed, so that every run given the same file by any name takes the
// same lock and resume file; the name as given when it cannot be resolved (the validation then reports it).
char *raw_file_name(const char *rawfile)
{
    char *resolved = realpath(rawfile, nullptr);
    return resolved != nullptr ? resolved : strdup(rawfile);
}

// Runs the platform's audit tool, found on PATH, and waits for it; its status is not examined. The tool gets
// a descriptor of the rotation lock without close-on-exec, so the lock lasts as long as the tool, whatever
// happens to this run; apart from the sanitiser (convert_logfile.cpp), no other program that the run starts
// inherits it.
void run_auditctl_rotate(const std::string &live_log, int lock_fd)
{
    char *argv[] = {const_cast<char *>("auditctl"), const_cast<char *>("-Z"), const_cast<char *>(live_log.c_str()),
                    nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Issuing the following system command: [%s].", WVX_STRING,
             ("auditctl -Z " + live_log).c_str());
    // The run is single-threaded: nothing else is started while the inheritable duplicate exists.
    int inherited = fcntl(lock_fd, F_DUPFD, 0);
    pid_t pid;
    int spawned = inherited < 0 ? errno : posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (inherited >= 0)
        close(inherited);
    if (spawned != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "%s", WVX_STRING, strerror(spawned));
        return;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// 0 when path is gone; -1 (traced) when it stays.
int remove_file(const char *path)
{
    if (unlink(path) == 0 || errno == ENOENT)
        return 0;
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to remove '%s': %s", WVX_STRING, path, WVX_STRING, strerror(errno));
    return -1;
}

// Reads up to len bytes at offset into a zeroed buffer and compares them as a string with marker.
bool marker_at(int fd, off_t offset, size_t len, const char *marker)
{
    char buf[64] = {};
    ssize_t n;
    do {
        n = pread(fd, buf, len, offset);
    } while (n < 0 && errno == EINTR);
    return n >= 0 && strcmp(buf, marker) == 0;
}

bool has_start_marker(int fd) { return marker_at(fd, 0, sizeof kStartMarker - 1, kStartMarker); }

bool has_end_marker(int fd)
{
    off_t size = lseek(fd, 0, SEEK_END);
    return size >= kEndMarkerOffset && marker_at(fd, size - kEndMarkerOffset, sizeof kEndMarker - 1, kEndMarker);
}

void sleep_seconds(unsigned int seconds) { sleep(seconds); }
RotationPause rotation_pause = sleep_seconds;

} // namespace

void setRotationPause(RotationPause pause) { rotation_pause = pause != nullptr ? pause : sleep_seconds; }

int wait_for_rotation(const char *rotated_log)
{
    MW_TRACE_ENTER();
    for (int attempt = 1; attempt <= kRotationTries; attempt++) {
        struct stat st;
        if (stat(rotated_log, &st) == 0) {
            MW_TRACE_EXIT();
            return 0;
        }
        if (errno != ENOENT) {
            MW_MSG(WVX_LEVEL_ERROR, kMsgNoStatus, "Error loading file attributes for rotated file '%1s'.", WVX_STRING,
                   rotated_log);
            MW_TRACE_EXIT();
            return -1;
        }
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Waiting for '%s' to appear (try %d).", WVX_STRING, rotated_log, WVX_INT, attempt);
        rotation_pause(kRotationPauseSeconds);
    }
    MW_MSG(WVX_LEVEL_ERROR, kMsgRotationTimeout, "Timed out while waiting to rotate raw audit log '%1s'", WVX_STRING,
           rotated_log);
    MW_TRACE_EXIT();
    return -1;
}

int request_log_rotation(const char *mount, char **rotated_log, int *held_lock)
{
    MW_TRACE_ENTER();
    *rotated_log = nullptr;
    *held_lock = -1;
    std::string live;
    try {
        live = std::string("/") + mount + MW_COLLECTION_RAW_LOG_DIR "/" + uniquenodeid + ".rawlog";
        *rotated_log = strdup((live + ".1").c_str());
    } catch (const std::bad_alloc &) {
    }
    int rc = -1;
    int lock_fd = *rotated_log != nullptr ? take_log_lock(*rotated_log) : -1;
    if (lock_fd >= 0) {
        // A rotated log that an earlier run did not convert completely (also one without a resume file: that
        // run ended before converting anything of it) is converted before anything new; one that was is
        // removed with its resume file, and the live log rotated.
        if (exists(*rotated_log) && !resume_point_finished(*rotated_log)) {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Converting '%s', left by an earlier run, before rotating again.",
                     WVX_STRING, *rotated_log);
            rc = 0;
        } else if (remove_file(*rotated_log) == 0 && resume_point_remove(*rotated_log) == 0) {
            // The log goes before its resume file: a crash in between leaves a resume file without a log,
            // removed here by the next run, never a converted log without one, which would be converted again.
            // No rotation while the resume file stays: it would count the next rotated log as converted.
            run_auditctl_rotate(live, lock_fd);
            rc = wait_for_rotation(*rotated_log);
        }
        if (rc == 0)
            *held_lock = lock_fd;
        else
            close(lock_fd);
    }
    if (rc != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Could not rotate '%s' to '%s': %s", WVX_STRING, live.c_str(), WVX_STRING,
                 *rotated_log != nullptr ? *rotated_log : "", WVX_STRING, strerror(errno));
    MW_TRACE_EXIT();
    return rc;
}

int validate_log(const char *filename)
{
    MW_TRACE_ENTER();
    int fd = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        perror(filename);
        MW_MSG(WVX_LEVEL_ERROR, kMsgOpenLog, "Error opening log file: %1s.", WVX_STRING, filename);
        MW_TRACE_EXIT();
        return -1;
    }
    int rc = 0;
    if (!has_start_marker(fd)) {
        MW_MSG(WVX_LEVEL_WARN, kMsgNotSane, "Logfile %1s does not look sane.", WVX_STRING, filename);
        rc = -1;
    }
    if (!has_end_marker(fd)) {
        MW_MSG(WVX_LEVEL_WARN, kMsgNotSane, "Logfile %1s does not look sane.", WVX_STRING, filename);
        rc = -1;
    }
    close(fd);
    MW_TRACE_EXIT();
    return rc;
}

int rotated_log_is_whole(const char *filename)
{
    int fd;
    do {
        fd = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    const bool whole = has_start_marker(fd) && has_end_marker(fd);
    close(fd);
    return whole ? 1 : 0;
}

int qdo_main_ops(char *mount, char *changefile, char *deletionsfile, char *auditfile, char *rawfile, char *outfile,
                 int debug)
{
    MW_TRACE_ENTER();
    char *rotated_log = nullptr;
    int lock_fd = -1; // the log's lock, held until the log is converted
    if (rawfile != nullptr) {
        rotated_log = raw_file_name(rawfile);
        lock_fd = rotated_log != nullptr ? take_log_lock(rotated_log) : -1;
        if (lock_fd < 0) {
            free(rotated_log);
            MW_TRACE_EXIT();
            return -1;
        }
        // A file converted whole stays converted: its resume file records it, and another run given the file,
        // also one that waited for the lock while this conversion ran, writes none of it again.
        if (resume_point_finished(rotated_log)) {
            tm_report(WVX_LEVEL_INFO, kMsgConvertedAlready,
                      "Raw log %1s has been converted already; nothing is written. Its resume file %2s records it.",
                      rotated_log, resume_point_file(rotated_log).c_str());
            close(lock_fd);
            free(rotated_log);
            MW_TRACE_EXIT();
            return 0;
        }
    } else if (request_log_rotation(mount, &rotated_log, &lock_fd) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, kMsgNoRotation, "Unable to rotate logs.");
        free(rotated_log);
        MW_TRACE_EXIT();
        return -1;
    }
    if (rotated_log == nullptr) {
        MW_TRACE_EXIT();
        return -1;
    }
    int result = 0;
    if (validate_log(rotated_log) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, kMsgCorrupt, "Log %1s is corrupt.", WVX_STRING, rotated_log);
        result = -1;
    }
    if (convert_auditd_logfile(rotated_log, changefile, deletionsfile, auditfile, mount, uniquenodeid, outfile,
                               debug, lock_fd) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, kMsgParseFailed, "Error parsing raw log file %1s.", WVX_STRING, rotated_log);
        result = -1;
    }
    // The log stays, its resume file telling later runs how far it is converted: a rotated log until the next
    // rotation removes both, a -r file until its owner removes them.
    if (lock_fd >= 0)
        close(lock_fd);
    free(rotated_log);
    MW_TRACE_EXIT();
    return result;
}
