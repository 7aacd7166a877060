// The conversion driver: settings, outputs, protection, sanitiser, and the event loop.
#include "convert_logfile.h"

#include "alog_protection.h"
#include "entry_cache.h"
#include "graceperiod.h"
#include "mw_externalcmd_helper.h"
#include "mw_lock_ctl.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_sync_inode.h"
#include "mw_xml_helper.h"
#include "raw_log_events.h"
#include "resume_point.h"
#include "rlog_entry.h"
#include "trailmaker.h"
#include "tm_report.h"
#include "vemk_audit.h"

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMsgSanitized = 7027;
constexpr int kMsgSanitizeFailed = 7028;
constexpr int kMsgAlogOpen = 7030;
constexpr int kMsgClogOpen = 7031;
constexpr int kMsgDlogOpen = 7032;
constexpr int kMsgNoCommitSettings = 7033;
constexpr int kMsgNoScanEpoch = 7042;
constexpr int kMsgNoDataDir = 7034;
constexpr int kMsgRecordRefused = 7050;
constexpr int kMsgLogNotWhole = 7051;
constexpr int kMsgResumeUnusable = 7017;

constexpr int kSettingAnswerSize = 256;
constexpr int kScanEpochAnswerSize = 32;
constexpr int kCommandOutputSize = 65536;
// The largest timeout in minutes whose seconds fit 32 bits.
constexpr unsigned long kMaxTimeoutMinutes = UINT32_MAX / 60;
constexpr mode_t kAuditDirMode = 0550;
constexpr mode_t kOutputMode = 0640;

// The state of one conversion.
struct Conversion {
    const char *logfile;
    const char *col_mnt;
    std::string data_dir; // empty without a mount
    std::string live_raw_log;
    int rotation_lock_fd = -1; // not owned
    unsigned int implicitness = 0;
    unsigned int timeout = 0;
    unsigned int scanepoch_hrs = NO_SCAN_INTERVAL;
    bool commit_settings_usable = false;
    int clog_fd = -1;
    int dlog_fd = -1;
    int alog_fd = -1;
    int rc = 0;
    bool failed = false;    // an output could not be written: the run's status is 255
    bool read_whole = false;
    bool log_whole = true;  // the log had both marker lines before and after the sanitiser
    bool complete = false;  // the whole log is in the outputs
    resume_point resume;    // where an earlier run left the outputs; zero for a fresh conversion
    bool resuming = false;
    std::set<std::string> sent_requeues; // re-queue messages an earlier run of this log sent already
    unsigned long long events = 0;       // events of the log read so far
    unsigned long serial = 0;            // serial and seconds of the last of them
    long long sec = 0;
    unsigned long long refused_line = 0; // the line of a record without a time stamp that ended the reading

    const char *dir() const { return col_mnt != nullptr ? data_dir.c_str() : nullptr; }
};

std::string config_file(const char *collection_mount)
{
    return std::string(collection_mount) + MW_COLLECTION_CONFIG_FILE;
}

// "<mount>/<rest>" without doubling a trailing slash of the mount.
std::string below_mount(const char *mount, const char *rest)
{
    std::string path = mount;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + rest;
}

bool all_digits(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

int open_output(const char *path, int flags)
{
    int fd;
    do {
        fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, kOutputMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the change file or deletions file: from empty, or, when the run goes on after a crash, cut back to
// the length of the last checkpoint (a shorter file is kept as it is). False after the message.
bool open_listing(const char *path, int msg, const char *text, int *fd, long long *length, Conversion *c)
{
    *fd = open_output(path, c->resuming ? O_RDWR | O_CREAT : O_RDWR | O_CREAT | O_TRUNC);
    if (*fd >= 0 && c->resuming) {
        struct stat st;
        if (fstat(*fd, &st) == 0 && st.st_size >= *length && ftruncate(*fd, *length) == 0 &&
            lseek(*fd, 0, SEEK_END) >= 0)
            return true;
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' is shorter than the last checkpoint recorded; appending to it as it is.",
                 WVX_STRING, path);
        *length = lseek(*fd, 0, SEEK_END);
        if (*length >= 0)
            return true;
        close(*fd);
        *fd = -1;
    }
    if (*fd >= 0)
        return true;
    int err = errno;
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "%s", WVX_STRING, strerror(err));
    MW_MSG(WVX_LEVEL_ERROR, msg, text, WVX_STRING, path);
    c->rc = -err;
    return false;
}

// Creates the audit log's directory (mode 0550) when it is missing.
void make_audit_dir(char *alog_path)
{
    char *slash = strrchr(alog_path, '/');
    if (slash == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Strange audit log path supplied: '%s'", WVX_STRING, alog_path);
        return;
    }
    *slash = '\0';
    if (alog_path[0] != '\0' && mkdir(alog_path, kAuditDirMode) != 0 && errno != EEXIST)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error %d during mkdir of audit log path '%s'", WVX_INT, errno, WVX_STRING,
                 alog_path);
    *slash = '/';
}

bool open_audit_log(char *alog_path, Conversion *c)
{
    make_audit_dir(alog_path);
    c->alog_fd = open_output(alog_path, O_RDWR | O_APPEND);
    if (c->alog_fd < 0) {
        // A new audit log: the older ones go to the storage manager first.
        if (errno == ENOENT && c->col_mnt != nullptr)
            premigrate_audit_logs(c->col_mnt);
        c->alog_fd = open_output(alog_path, O_RDWR | O_APPEND | O_CREAT);
    }
    if (c->alog_fd >= 0)
        return true;
    int err = errno;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to open audit log '%s': %s", WVX_STRING, alog_path, WVX_STRING, strerror(err));
    MW_MSG(WVX_LEVEL_ERROR, kMsgAlogOpen, "Error opening|creating audit log file %1s.", WVX_STRING, alog_path);
    c->rc = -err;
    return false;
}

// Both protection steps under the audit log's lock, so that runs of several nodes take them in turn.
bool protect_audit_log(Conversion *c)
{
    if (get_lock(c->alog_fd) != 0)
        return false;
    bool ok = false;
    int rc = verify_and_set_immutable_appendable(c->alog_fd);
    if (rc != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to verify or set audit log to append-only. Error: %d", WVX_INT, rc);
    } else if ((rc = verify_and_set_auditlog_retention(c->alog_fd, c->col_mnt)) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to verify or set audit log retention. Error: %d", WVX_INT, rc);
    } else {
        ok = true;
    }
    release_lock(c->alog_fd);
    return ok;
}

void sanitize(const char *outfile, Conversion *c)
{
    std::string collmnt = std::string("--collmnt=") + c->col_mnt;
    std::string output = outfile != nullptr ? std::string("--output=") + outfile : std::string();
    std::vector<char *> argv = {const_cast<char *>(MW_TRAIL_SCRUBBER_TOOL), collmnt.data()};
    if (outfile != nullptr)
        argv.push_back(output.data());
    argv.push_back(const_cast<char *>(c->logfile));
    argv.push_back(nullptr);
    std::string command = std::string(MW_TRAIL_SCRUBBER_TOOL) + " --collmnt=\"" + c->col_mnt + "\" " +
                          (outfile != nullptr ? std::string("--output=\"") + outfile + "\"" : std::string()) + " \"" +
                          c->logfile + "\"";
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Sanitizing '%s' using command '%s'", WVX_STRING, c->logfile, WVX_STRING,
             command.c_str());
    std::vector<char> answer(kCommandOutputSize);
    // The sanitiser rewrites the log in place. It gets a duplicate of the rotation lock without close-on-exec
    // (the run is single-threaded: nothing else is started while it exists), so that the lock lasts as long as
    // the sanitiser, whatever happens to this run, and the next run reads the log only once it is whole.
    int inherited = c->rotation_lock_fd >= 0 ? fcntl(c->rotation_lock_fd, F_DUPFD, 0) : -1;
    unsigned char status = MW_CMD_NOT_RUN;
    if (c->rotation_lock_fd < 0 || inherited >= 0)
        status = mw_run_pipe_cmd(argv.data(), answer.data(), kCommandOutputSize);
    else
        snprintf(answer.data(), answer.size(), "%s", strerror(errno));
    if (inherited >= 0)
        close(inherited);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s", WVX_STRING, answer.data());
    if (status == 0) {
        MW_MSG(WVX_LEVEL_INFO, kMsgSanitized, "Done sanitizing '%1s'.", WVX_STRING, c->logfile);
        return;
    }
    MW_MSG(WVX_LEVEL_ERROR, kMsgSanitizeFailed, "Problem sanitizing '%1s'. Output from command '%2s': '%3s'",
           WVX_STRING, c->logfile, WVX_STRING, command.c_str(), WVX_STRING, answer.data());
    // The parse that follows decides the result; this -1 stays only when no record reaches the parser.
    c->rc = -1;
}

// Lists the file of a committed document in the change file after flushing it to disk.
void list_committed(qdo_rlog_entry *entry, Conversion *c)
{
    if (sync_inode(entry->fname) == 0)
        generate_clog_entry_from_rlog_entry(entry, c->clog_fd);
}

// A re-queue message that an earlier run of this log sent before it crashed.
bool sent_before(const char *fname, uint64_t inode, const Conversion *c)
{
    if (c->sent_requeues.empty())
        return false;
    char *text = requeue_message(fname, inode);
    bool sent = text != nullptr && c->sent_requeues.count(text) != 0;
    free(text);
    return sent;
}

// A document not yet past its grace period: re-queued when the period ends before the next scan.
void requeue_if_due(qdo_rlog_entry *entry, time_t ctime, uint64_t inode, Conversion *c)
{
    if (will_timeout_before_next_scan(entry->fname, ctime, c->scanepoch_hrs, c->timeout) &&
        !sent_before(entry->fname, inode, c))
        add_to_rawlog(entry->fname, inode, c->live_raw_log.c_str());
}

void dispatch_requeued(qdo_rlog_entry *entry, Conversion *c)
{
    // Without the collection's commit settings the grace period is unknown: the scan finds the file.
    if (!c->commit_settings_usable)
        return;
    time_t ctime;
    uint64_t inode;
    if (get_file_ctime_and_inode(entry->fname, &ctime, &inode) != 0)
        return;
    if (is_past_graceperiod(entry->fname, ctime, c->timeout))
        list_committed(entry, c);
    else
        requeue_if_due(entry, ctime, inode, c);
}

void dispatch_file_event(qdo_rlog_entry *entry, Conversion *c)
{
    if (is_auditloggable(entry, c->dir()))
        generate_alog_entry_from_las_entry(entry, c->alog_fd);
    unsigned int explicit_commit = 0;
    if (is_changeloggable(entry, c->dir(), c->implicitness, c->timeout, &explicit_commit)) {
        time_t ctime;
        uint64_t inode;
        if (get_file_ctime_and_inode(entry->fname, &ctime, &inode) == 0) {
            if (explicit_commit || is_past_graceperiod(entry->fname, ctime, c->timeout))
                list_committed(entry, c);
            else
                requeue_if_due(entry, ctime, inode, c);
        }
    }
    if (c->dlog_fd >= 0 && is_deleteloggable(entry, c->dir()))
        generate_dlog_entry_from_las_entry(entry, c->dlog_fd);
}

// The writers' results are not examined: an entry that cannot be formed or does not fit is reported by its
// writer and does not stop the run; an output that cannot be written fails the run through its cache.
void dispatch(qdo_rlog_entry *entry, Conversion *c)
{
    if (entry->timestamp != nullptr && entry->user_msg != nullptr) {
        if (update_rlog_entry_from_graceperiod_entry(entry, c->clog_fd, c->dir()) != 0)
            generate_alog_entry_from_externalaudit_entry(entry, c->alog_fd);
        else
            dispatch_requeued(entry, c);
    } else if (entry->timestamp != nullptr && entry->syscall != nullptr && entry->fname != nullptr) {
        dispatch_file_event(entry, c);
    } else if (entry->timestamp != nullptr && entry->syscall != nullptr) {
        if (is_auditloggable(entry, c->dir()))
            generate_alog_entry_from_las_entry(entry, c->alog_fd);
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unknown raw audit entry type.");
    }
}

// Gathers the records of the parser's current event into entry. False when a record has no time stamp.
bool read_event(auparse_state_t *au, qdo_rlog_entry *entry, Conversion *c)
{
    if (auparse_first_record(au) < 1)
        return true;
    do {
        const char *type = audit_msg_type_to_name(auparse_get_type(au));
        if (type == nullptr || strcmp(type, "USER_SYNC_ACK") == 0)
            continue;
        c->rc = update_rlog_entry(entry, au);
        if (c->rc < 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to update rlog entry.");
            return false;
        }
    } while (auparse_next_record(au) > 0);
    return true;
}

// An event that an earlier run of this log converted: skipped. The last of them must be the event that the
// resume file names, as resume_log_mismatch found before anything was written; the sanitiser has rewritten the
// log since, so it is made sure of again. False when it is not.
bool skip_converted(const au_event_t *event, Conversion *c)
{
    c->rc = 0;
    if (c->events != c->resume.events)
        return true;
    if (event != nullptr && event->serial == c->resume.serial && event->sec == c->resume.sec)
        return true;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' does not hold the events that '%s' records; it is not converted.",
             WVX_STRING, c->logfile, WVX_STRING, resume_point_file(c->logfile).c_str());
    c->rc = -1;
    return false;
}

// One event of the log, whose first record is on `line`: skipped when an earlier run of the log converted it,
// else read and dispatched. False stops the conversion.
bool take_event(auparse_state_t *au, unsigned long long line, Conversion *c)
{
    const au_event_t *event = auparse_get_timestamp(au);
    c->events++;
    bool go_on;
    if (c->events <= c->resume.events) {
        go_on = skip_converted(event, c);
    } else {
        if (entry_caches_event_start(c->events - 1, c->serial, c->sec) != 0)
            return false;
        qdo_rlog_entry entry{};
        go_on = read_event(au, &entry, c);
        if (go_on)
            dispatch(&entry, c);
        else
            c->refused_line = line;
        free_rlog_entry_members(entry);
    }
    c->serial = event != nullptr ? event->serial : 0;
    c->sec = event != nullptr ? event->sec : 0;
    return go_on;
}

// A record without a time stamp ends the reading. The events before it are written (the checkpoint at the
// start of its event); the log stays unconverted from there, and every run stops at the same record until an
// administrator mends or removes it. Then a run goes on from this checkpoint.
void stop_at_refused_record(Conversion *c)
{
    if (entry_caches_checkpoint(0) != 0)
        c->failed = true;
    tm_report(WVX_LEVEL_ERROR, kMsgRecordRefused,
              "Line %1s of raw log %2s holds a record without a time stamp; the events before it are converted. "
              "Mend or remove that line; the next run goes on after the events already converted.",
              std::to_string(c->refused_line).c_str(), c->logfile);
}

void parse(Conversion *c)
{
    int outcome = for_each_raw_event(
        c->logfile, [c](auparse_state_t *au, unsigned long long line) { return take_event(au, line, c); });
    if (outcome < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Warning: auparse_init(AUSOURCE_FILE, %s): %s.", WVX_STRING, c->logfile,
                 WVX_STRING, strerror(errno));
        c->rc = -1;
    } else if (outcome == 1 && c->events < c->resume.events) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "'%s' holds fewer events than '%s' records; it is not converted.", WVX_STRING,
                 c->logfile, WVX_STRING, resume_point_file(c->logfile).c_str());
        c->rc = -1;
    } else if (outcome == 1) {
        if (c->events == 0)
            c->rc = 0; // no event at all
        c->read_whole = true;
    } else if (c->refused_line != 0) {
        stop_at_refused_record(c);
    }
}

// A resume file that does not fit the log or the audit logs: nothing is written, and the operator is told
// which file it is, what is wrong with it and where the way on is described.
void refuse_resume_file(Conversion *c, const std::string &problem)
{
    tm_report(WVX_LEVEL_ERROR, kMsgResumeUnusable,
              "The resume file %1s cannot be used: %2s. Nothing of %3s is written; the README (\"A resume file that "
              "cannot be used\") gives the way on.",
              resume_point_file(c->logfile).c_str(), problem.c_str(), c->logfile);
    c->rc = -1;
}

std::string stamp_text(unsigned long serial, long long sec)
{
    return "serial " + std::to_string(serial) + " at second " + std::to_string(sec);
}

// What the log says against the resume file: empty when the log holds at least the events that the resume file
// records converted and the last of them has the recorded serial and time; otherwise what differs. Read before
// anything is written, so that a resume file of another log never adds that log's block to an audit log.
std::string resume_log_mismatch(const Conversion *c)
{
    const resume_point &r = c->resume;
    if (r.events == 0)
        return std::string();
    unsigned long long seen = 0;
    unsigned long serial = 0;
    long long sec = 0;
    const int outcome = for_each_raw_event(c->logfile, [&](auparse_state_t *au, unsigned long long /*line*/) {
        if (++seen < r.events)
            return true;
        const au_event_t *event = auparse_get_timestamp(au);
        serial = event != nullptr ? event->serial : 0;
        sec = event != nullptr ? event->sec : 0;
        return false;
    });
    if (outcome < 0)
        return std::string("the raw log cannot be read: ") + strerror(errno);
    const std::string recorded = "it records " + std::to_string(r.events) + " events converted";
    if (seen < r.events)
        return recorded + ", but the raw log holds only " + std::to_string(seen);
    if (serial != r.serial || sec != r.sec)
        return recorded + ", the last " + stamp_text(r.serial, r.sec) + ", but event " + std::to_string(r.events) +
               " of the raw log is " + stamp_text(serial, sec);
    return std::string();
}

// The audit log in which the last checkpoint's block is to be completed: this run's, or the one the block went
// to when an earlier run was given another name (reopened by its recorded name; a block that log holds must not
// be written into this run's too). *fd receives it (to be closed by the caller when it is not this run's).
// Empty, or what does not fit: the block's audit log is not there, or is shorter than where the block began.
std::string block_audit_log(const Conversion *c, int *fd)
{
    const resume_point &r = c->resume;
    *fd = c->alog_fd;
    if (r.block.empty())
        return std::string();
    struct stat st;
    if (fstat(c->alog_fd, &st) != 0)
        return std::string("the audit log's status cannot be read: ") + strerror(errno);
    if (st.st_dev != r.alog_dev || st.st_ino != r.alog_ino) {
        int other = r.alog_path.empty() ? -1 : open_output(r.alog_path.c_str(), O_RDWR | O_APPEND);
        if (other < 0 || fstat(other, &st) != 0 || st.st_dev != r.alog_dev || st.st_ino != r.alog_ino) {
            if (other >= 0)
                close(other);
            return "its last block went to the audit log '" + r.alog_path + "' (device " +
                   std::to_string(r.alog_dev) + ", inode " + std::to_string(r.alog_ino) + "), which is not there";
        }
        *fd = other;
    }
    if (r.alog_at > st.st_size) {
        if (*fd != c->alog_fd)
            close(*fd);
        return "its last block begins at byte " + std::to_string(r.alog_at) + " of the audit log '" +
               r.alog_path + "', which holds only " + std::to_string(st.st_size) + " bytes";
    }
    return std::string();
}

// Completes the audit-log block of the checkpoint that an earlier run of this log recorded last, in the audit
// log it went to, once the resume file is found to fit that log, and gathers the re-queue messages it sent, so
// that none is sent twice.
bool go_on_from_checkpoint(Conversion *c)
{
    int alog_fd = -1;
    const std::string problem = block_audit_log(c, &alog_fd);
    if (!problem.empty()) {
        refuse_resume_file(c, problem);
        return false;
    }
    int rc = get_lock(alog_fd);
    if (rc == 0) {
        rc = resume_point_settle(alog_fd, c->resume);
        release_lock(alog_fd);
    }
    if (alog_fd != c->alog_fd)
        close(alog_fd);
    if (rc != 0)
        return false;
    if (!c->live_raw_log.empty())
        c->sent_requeues = requeue_messages_in(c->live_raw_log.c_str());
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Going on with '%s' after its first %s events.", WVX_STRING, c->logfile,
             WVX_STRING, std::to_string(c->resume.events).c_str());
    return true;
}

void convert(const char *dlog_path, const char *clog_path, char *alog_path, const char *outfile, Conversion *c)
{
    if (c->col_mnt == nullptr ||
        get_collection_implicitness(c->col_mnt, &c->implicitness, &c->timeout) != 0) {
        MW_MSG(WVX_LEVEL_WARN, kMsgNoCommitSettings,
               "Unable to determine whether collection is implicit or explicit commit. Assuming explicit and "
               "allowing scans to catch non-explicitly committed files.");
        c->implicitness = 0;
    } else {
        c->commit_settings_usable = true;
    }
    if (c->col_mnt == nullptr || get_collection_scanepoch_hrs(c->col_mnt, &c->scanepoch_hrs) != 0) {
        MW_MSG(WVX_LEVEL_WARN, kMsgNoScanEpoch, "Unable to determine scan epoch from the collection.xml file.");
        c->scanepoch_hrs = NO_SCAN_INTERVAL;
    }
    std::string problem;
    int found = resume_point_read(c->logfile, &c->resume, &problem);
    if (found == 1)
        problem = resume_log_mismatch(c);
    if (!problem.empty()) {
        refuse_resume_file(c, problem);
        return;
    }
    c->resuming = found == 1;
    long long clog_len = c->resume.clog_len;
    long long dlog_len = c->resume.dlog_len;
    if (!open_listing(clog_path, kMsgClogOpen, "Error opening|creating change log file %1s.", &c->clog_fd,
                      &clog_len, c))
        return;
    if (dlog_path != nullptr && !open_listing(dlog_path, kMsgDlogOpen, "Error opening|creating deletions log file %1s.",
                                              &c->dlog_fd, &dlog_len, c))
        return;
    if (!open_audit_log(alog_path, c))
        return;
    if (!protect_audit_log(c) || (c->resuming && !go_on_from_checkpoint(c))) {
        c->rc = -1;
        return;
    }
    entry_cache_attach(&clog_entry_cache, c->clog_fd, clog_len, clog_path);
    entry_cache_attach(&dlog_entry_cache, c->dlog_fd, dlog_len, dlog_path != nullptr ? dlog_path : "");
    entry_cache_attach(&alog_entry_cache, c->alog_fd, 0, alog_path);
    resume_point track = c->resume;
    track.alog_path = alog_path;
    entry_caches_track(c->logfile, track);
    // A resume file from the start on: a run after this one knows that re-queue messages may have been sent.
    if (!c->resuming && entry_caches_checkpoint(0) != 0) {
        c->failed = true;
        return;
    }
    // A log without both marker lines may be cut short (by a sanitiser killed while it rewrote the log in
    // place, for one): what it holds is converted, but it is never counted as converted, so that it is
    // neither removed nor rotated over while events of it may be missing.
    c->log_whole = rotated_log_is_whole(c->logfile) == 1;
    if (c->col_mnt != nullptr) {
        sanitize(outfile, c);
        c->log_whole = c->log_whole && rotated_log_is_whole(c->logfile) == 1;
    }
    parse(c);
}

// The last checkpoint, once the whole log is read: the rest of the caches and a resume file that records the
// whole log, as converted only when the log had both marker lines. A log not read to the end writes nothing
// more; the next run goes on from the last checkpoint.
void finish(Conversion *c)
{
    if (c->read_whole && entry_caches_event_start(c->events, c->serial, c->sec) == 0 &&
        entry_caches_checkpoint(c->log_whole ? 1 : 0) == 0)
        c->complete = c->log_whole;
    if (c->read_whole && !c->log_whole)
        tm_report(WVX_LEVEL_ERROR, kMsgLogNotWhole,
                  "Raw log %1s lacks its start or end marker line and may be cut short: its events are converted, "
                  "but it is kept and the live raw log is not rotated. Put back the whole log, or end it with the "
                  "end marker line to go on with what it holds; the next run converts what is not yet converted.",
                  c->logfile);
    if (entry_caches_failed())
        c->failed = true;
    for (int fd : {c->clog_fd, c->dlog_fd, c->alog_fd}) {
        if (fd >= 0)
            close(fd);
    }
}

} // namespace

int get_collection_implicitness(const char *collection_mount, unsigned int *implicitness, unsigned int *timeout)
{
    const std::string config = config_file(collection_mount);
    char implcommit[kSettingAnswerSize];
    char minutes[kSettingAnswerSize];
    if (get_xml_field("collection/implcommit", config.c_str(), implcommit, sizeof implcommit) != 0 ||
        get_xml_field("collection/timeout", config.c_str(), minutes, sizeof minutes) != 0)
        return -1;
    if (strcmp(implcommit, "true") == 0)
        *implicitness = 1;
    else if (strcmp(implcommit, "false") == 0)
        *implicitness = 0;
    else
        return -1;
    if (!all_digits(minutes))
        return -1;
    errno = 0;
    unsigned long value = strtoul(minutes, nullptr, 10);
    if (errno != 0 || value > kMaxTimeoutMinutes)
        return -1;
    *timeout = static_cast<unsigned int>(value * 60);
    return 0;
}

int get_collection_scanepoch_hrs(const char *collection_mount, unsigned int *scanepoch_hrs)
{
    const std::string config = config_file(collection_mount);
    char answer[kScanEpochAnswerSize];
    if (get_xml_field("collection/scanepoch_hrs", config.c_str(), answer, sizeof answer) != 0)
        return -1;
    const char *digits = answer[0] == '-' ? answer + 1 : answer;
    if (!all_digits(digits))
        return -1;
    errno = 0;
    long long value = strtoll(answer, nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > static_cast<long long>(UINT32_MAX))
        return -1;
    // -1 reads as 4294967295: no scan interval.
    *scanepoch_hrs = static_cast<unsigned int>(value);
    return 0;
}

int convert_auditd_logfile(const char *logfile, const char *clog_path, const char *dlog_path, char *alog_path,
                           const char *col_mnt, const char *uniquenodeid, const char *outfile, int /*debug*/,
                           int rotation_lock_fd)
{
    MW_TRACE_ENTER();
    entry_caches_reset();
    Conversion c;
    c.logfile = logfile;
    c.col_mnt = col_mnt;
    c.rotation_lock_fd = rotation_lock_fd;
    try {
        if (col_mnt != nullptr) {
            c.data_dir = below_mount(col_mnt, MW_COLLECTION_DATA_DIR);
            c.live_raw_log = below_mount(col_mnt, "utility/raw_logs/") + uniquenodeid + ".rawlog";
        }
        convert(dlog_path, clog_path, alog_path, outfile, &c);
    } catch (const std::bad_alloc &) {
        MW_MSG(WVX_LEVEL_ERROR, kMsgNoDataDir, "Unable to generate data directory for filtering.");
        c.rc = -1;
    }
    finish(&c);
    MW_TRACE_EXIT();
    return c.rc != 0 || c.failed || !c.complete ? -1 : 0;
}

