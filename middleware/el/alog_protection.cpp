// Append-only state, expiration time and premigration of the collection audit log.
#include "alog_protection.h"

#include "mw_dorn_helper.h"
#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_xml_helper.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Message numbers passed to MW_MSG: the first reports a retention whose expiration would not fit,
// the second a retention setting that cannot be read.
constexpr int kMsgRetentionTooLarge = 7038;
constexpr int kMsgRetentionUnreadable = 7039;
constexpr long kSecondsPerDay = 86400;
constexpr int kRetentionAnswerSize = 32;
// Room for the premigration tool's captured output, passed to mw_run_pipe_cmd as its limit.
constexpr int kCommandOutputSize = 65536;

// Sets the expiration time; a refusal because the file already expires at least that late (EINVAL) is
// accepted when a re-read shows it.
int set_expiration_at_least(int fd, time_t expiration)
{
    int reason = 0;
    int rc = set_expiration_time(fd, expiration, &reason);
    if (rc == 0)
        return 0;
    // errno is taken at once, so the trace call below cannot replace the value left by
    // set_expiration_time.
    int saved = errno;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to set expiration time. Error: %d, reason code: %d", WVX_INT, rc, WVX_INT,
             reason);
    time_t current = 0;
    // Only an EINVAL refusal is forgiven, and only when the expiration read back is no earlier
    // than requested; e.g. asking for 1000 while 1500 is set returns 0, asking for 1500 while 1000
    // is set returns -1.
    if (saved == EINVAL && get_expiration_time(fd, &current, &reason) == 0 && current >= expiration)
        return 0;
    return -1;
}

} // namespace

// Returns 0 when the file already was or now is append-only, -1 when the query or the set fails;
// the state is never cleared here.
int verify_and_set_immutable_appendable(int fd)
{
    int append_only = 0;
    int reason = 0;
    int rc = get_append_only(fd, &append_only, &reason);
    if (rc != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to get append-only state. Error: %d, reason code: %d", WVX_INT, rc,
                 WVX_INT, reason);
        return -1;
    }
    if (append_only) {
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "File already append-only.");
        return 0;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Setting file to append-only state.");
    rc = set_append_only(fd, &reason);
    if (rc != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to set append-only state. Error: %d, reason code: %d", WVX_INT, rc,
                 WVX_INT, reason);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Success setting file to append-only state.");
    return 0;
}

// The expiration only ever moves later: a failed read counts as no expiration (0), so a new one is
// then always attempted.
int verify_and_set_auditlog_retention(int fd, const char *collection_mount)
{
    time_t current = 0;
    int reason = 0;
    if (get_expiration_time(fd, &current, &reason) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to get expiration time. Reason code: %d", WVX_INT, reason);
        current = 0;
    } else if (current != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Current expiration time already set: %ld\n", WVX_LONG, static_cast<long>(current));
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "No expiration time set yet for this audit log.\n");
    }
    long days = 0;
    if (get_auditlog_retention(collection_mount, &days) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, kMsgRetentionUnreadable,
               "Unable to obtain Audit Log Retention duration value for collection.");
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "%s", WVX_STRING, strerror(errno));
        return -1;
    }
    const time_t now = time(nullptr);
    // Rejects negative days and any count whose seconds added to now would pass LONG_MAX, so the
    // product and sum below cannot overflow; callers can tell this case apart from -1 by
    // ALOG_RETENTION_TOO_LARGE.
    if (days < 0 || days > (LONG_MAX - now) / kSecondsPerDay) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Expiration wrapped\n");
        MW_MSG(WVX_LEVEL_ERROR, kMsgRetentionTooLarge, "Retention duration too large.");
        return ALOG_RETENTION_TOO_LARGE;
    }
    const time_t expiration = now + days * kSecondsPerDay;
    // An equal or later expiration already set is kept; e.g. 30 days gives now + 2,592,000, and a
    // current value at or beyond that is left alone.
    if (current >= expiration) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID,
                 "New expiration time %ld is before or identical to current expiration time. Not changing.\n",
                 WVX_LONG, static_cast<long>(expiration));
        return 0;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Setting expiration time to: %ld\n", WVX_LONG, static_cast<long>(expiration));
    return set_expiration_at_least(fd, expiration);
}

// Reads auditLogRetentionDays from the collection's config file below the mount; -1 for a null
// mount, a field that cannot be read, an empty field, or text that is not wholly a base-10 number
// in long range.
int get_auditlog_retention(const char *collection_mount, long *duration)
{
    if (collection_mount == nullptr)
        return -1;
    std::string config = std::string(collection_mount) + MW_COLLECTION_CONFIG_FILE;
    char answer[kRetentionAnswerSize];
    if (get_xml_field("collection/auditLogRetentionDays", config.c_str(), answer, sizeof answer) != 0)
        return -1;
    if (answer[0] == '\0')
        return -1;
    char *end = nullptr;
    // Cleared so that an ERANGE from strtol is not confused with a value left by an earlier call.
    errno = 0;
    long value = strtol(answer, &end, 10);
    *duration = value;
    // Trailing characters fail the read: "30d" leaves end at 'd' and returns -1, while "30" stores
    // 30 and returns 0.
    return errno == 0 && *end == '\0' ? 0 : -1;
}

// Runs the migration tool recursively over the collection's audit directory; a failure is only
// traced and never reported to the caller.
void premigrate_audit_logs(const char *collection_mount)
{
    std::string directory = std::string(collection_mount) + "/audit/";
    // The argument list ends with nullptr; directory.data() points into a string that lives until
    // the call returns.
    char *argv[] = {const_cast<char *>(MW_HQVMIGRATE_TOOL), const_cast<char *>("-Premigrate"),
                    const_cast<char *>("-Recursive"), directory.data(), nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Premigrating audit logs using command '%s'", WVX_STRING,
             (std::string(MW_HQVMIGRATE_TOOL " -Premigrate -Recursive ") + directory).c_str());
    std::vector<char> output(kCommandOutputSize);
    if (mw_run_pipe_cmd(argv, output.data(), kCommandOutputSize) == 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Premigration of audit logs successful.");
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "%s", WVX_STRING, output.data());
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error premigrating existing audit logs. Output from '%s': '%s'\n", WVX_STRING,
                 MW_HQVMIGRATE_TOOL, WVX_STRING, output.data());
    }
}
