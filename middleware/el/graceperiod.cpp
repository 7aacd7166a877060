// Grace-period tests and the re-queue message's writer and reader.
#include "graceperiod.h"

#include "entry_cache.h"
#include "mw_logging.h"
#include "vemk_audit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex.h>
#include <string>
#include <sys/stat.h>

namespace {

// A re-queue message is the inode in hex, a generation field in hex (requeue_message always writes
// zero), the unescaped name's length in decimal, '!', the escaped name, then " timeout not
// expired". This pattern only tests that shape; update_rlog_entry_from_graceperiod_entry parses
// the fields.
const char kRequeuePattern[] = ".* msg='.*:.*:.*!.*timeout not expired:.*'?$";
const char kRequeueEnd[] = "timeout not expired:";
const char kRequeueSuffix[] = " timeout not expired";
// sizeof counts the terminating NUL, so one is taken off: the suffix is 20 characters and sizeof
// gives 21.
constexpr size_t kRequeueSuffixLen = sizeof kRequeueSuffix - 1;
const char kUserRecord[] = "type=USER ";
constexpr size_t kUserRecordLen = sizeof kUserRecord - 1;
const char kNodeStart[] = "node=";
constexpr size_t kNodeStartLen = sizeof kNodeStart - 1;
// A declared name length above this is rejected before the name is decoded.
constexpr unsigned long kMaxNameLength = 4096;

// Compiled on first use and kept for the process. A failed compile leaves the flag false, so the
// next call tries again.
regex_t requeue_regex;
bool requeue_regex_ready = false;

bool matches_requeue_pattern(const char *record)
{
    // The pattern holds this text; most user messages lack it and need no matching.
    if (strstr(record, kRequeueEnd) == nullptr)
        return false;
    if (!requeue_regex_ready) {
        if (regcomp(&requeue_regex, kRequeuePattern, REG_EXTENDED | REG_NOSUB) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error compiling regular expression [%s].", WVX_STRING, kRequeuePattern);
            return false;
        }
        requeue_regex_ready = true;
    }
    return regexec(&requeue_regex, record, 0, nullptr, 0) == 0;
}

// Seconds from the file's ctime to now, cast to 32 bits.
uint32_t age_of(time_t file_ctime) { return static_cast<uint32_t>(time(nullptr) - file_ctime); }

// Reads an unsigned number of at least one digit followed by `end`; advances *p past `end`.
bool read_number(const char **p, int base, char end, unsigned long long *value)
{
    char *after = nullptr;
    errno = 0;
    // strtoull would skip leading blanks and accept a sign, so these are refused first. errno
    // catches overflow. For example "1a2b:" in base 16 gives 0x1a2b and leaves *p after the ':'.
    if (**p == '-' || **p == '+' || **p == ' ')
        return false;
    *value = strtoull(*p, &after, base);
    if (after == *p || errno != 0 || *after != end)
        return false;
    *p = after + 1;
    return true;
}

int hex_digit(char c)
{
    // Only lower-case hex letters are accepted, so an escape with an upper-case digit fails to
    // decode.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Undoes escape_untrusted_text on [from, to). False for an escape it never writes.
bool decode_escaped_name(const char *from, const char *to, std::string *name)
{
    // For example, a\x41b decodes to "aAb". A backslash before any other character, or a truncated
    // \x escape, returns false.
    for (const char *p = from; p < to; p++) {
        if (*p != '\\') {
            *name += *p;
            continue;
        }
        if (p + 1 < to && (p[1] == '\\' || p[1] == '"')) {
            *name += *++p;
        } else if (p + 3 < to && p[1] == 'x' && hex_digit(p[2]) >= 0 && hex_digit(p[3]) >= 0) {
            *name += static_cast<char>(hex_digit(p[2]) << 4 | hex_digit(p[3]));
            p += 3;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int is_past_graceperiod(const char *filename, time_t file_ctime, unsigned int graceperiod)
{
    // With a grace period of 300 seconds, a file aged 299 gives 0 and a trace; at 300 it gives 1.
    if (age_of(file_ctime) >= graceperiod)
        return 1;
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Not past graceperiod: '%s'", WVX_STRING, filename);
    return 0;
}

int will_timeout_before_next_scan(const char *filename, time_t file_ctime, unsigned int scanepoch_hrs,
                                  unsigned int graceperiod)
{
    if (scanepoch_hrs == NO_SCAN_INTERVAL) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "No scan interval; '%s' is left to a scan", WVX_STRING, filename);
        return 0;
    }
    // 64-bit: hours x 3600 must not wrap.
    uint64_t until_committed = static_cast<uint64_t>(graceperiod) - age_of(file_ctime);
    uint64_t until_scan = static_cast<uint64_t>(scanepoch_hrs) * 3600U;
    if (graceperiod >= age_of(file_ctime) && until_committed < until_scan)
        return 1;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN,
             "'%s' will not timeout before next scan, dropping from changelog mechanism to allow a scan to pick up",
             WVX_STRING, filename);
    return 0;
}

int get_file_ctime_and_inode(const char *filename, time_t *ctime, uint64_t *inode)
{
    struct stat st;
    // lstat does not follow links, so a symlink, a directory or any other non-regular file fails
    // with -1.
    if (lstat(filename, &st) != 0 || !S_ISREG(st.st_mode)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to stat '%s'.", WVX_STRING, filename);
        return -1;
    }
    *ctime = st.st_ctime;
    *inode = st.st_ino;
    return 0;
}

char *requeue_message(const char *filename, uint64_t inode_num)
{
    char *escaped = strdup(filename);
    if (escaped == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error allocating escaped_dblqt_fn.");
        return nullptr;
    }
    // The escaper gets the heap copy's address. The copy is freed on both the error path and the
    // success path.
    if (escape_untrusted_text(&escaped) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error in replacing \" with \\\" for escaped_dblqt_fn.");
        free(escaped);
        return nullptr;
    }
    char *message = nullptr;
    // The length field is the unescaped name's strlen, which the reader compares with the decoded
    // name. For example, inode 0x1f with a four-character name starts "0000001f:00000000:4!".
    int len = asprintf(&message, "%08lx:%08x:%lu!%s timeout not expired", static_cast<unsigned long>(inode_num), 0U,
                       static_cast<unsigned long>(strlen(filename)), escaped);
    free(escaped);
    if (len < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: Error generating audit message", WVX_STRING, filename);
        return nullptr;
    }
    return message;
}

std::set<std::string> requeue_messages_in(const char *raw_log)
{
    std::set<std::string> texts;
    std::ifstream in(raw_log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A raw log written with node names has "node=NAME " before each record's type.
        size_t type = line.compare(0, kNodeStartLen, kNodeStart) == 0 ? line.find(' ') + 1 : 0;
        if (line.compare(type, kUserRecordLen, kUserRecord) != 0)
            continue;
        size_t from = line.find("msg='");
        // rfind takes the last ": exe=", so text runs from after the five characters of "msg='" up
        // to it.
        size_t to = line.rfind(": exe=");
        if (from == std::string::npos || to == std::string::npos || to < from + 5)
            continue;
        std::string text = line.substr(from + 5, to - from - 5);
        // Only messages ending in the suffix are kept. The set drops duplicates.
        if (text.size() >= kRequeueSuffixLen &&
            text.compare(text.size() - kRequeueSuffixLen, kRequeueSuffixLen, kRequeueSuffix) == 0)
            texts.insert(std::move(text));
    }
    return texts;
}

int add_to_rawlog(const char *filename, uint64_t inode_num, const char *rawlog_name)
{
    char *message = requeue_message(filename, inode_num);
    if (message == nullptr)
        return -1;
    int rc = -1;
    // A channel is opened and closed for each message. Only a positive return from
    // audit_log_user_message counts as success.
    int fd = audit_open();
    if (fd < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "%s: Error opening communication channel with audit to log command '%s' to file '%s'", WVX_STRING,
                 filename, WVX_STRING, message, WVX_STRING, rawlog_name);
    } else {
        int sent = audit_log_user_message(fd, AUDIT_USER, message, nullptr, nullptr, nullptr, rawlog_name, 1);
        if (sent > 0)
            rc = 0;
        else
            MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                     "%s: Error %d: returned from audit_log_user_message(auditmsg: '%s', rawlog_name: '%s')",
                     WVX_STRING, filename, WVX_INT, sent, WVX_STRING, message, WVX_STRING, rawlog_name);
        audit_close(fd);
    }
    free(message);
    return rc;
}

int update_rlog_entry_from_graceperiod_entry(qdo_rlog_entry *entry, int /*clog_fd*/, const char *data_dir)
{
    const char *record = entry->user_msg;
    if (record == nullptr || !matches_requeue_pattern(record))
        return -1;
    // The pattern matched only if "msg='" is present, so strstr does not return null here.
    const char *text = strstr(record, "msg='") + 5;
    const char *end = nullptr;
    // The last occurrence is kept, so a name containing the fixed text still ends at the final
    // one.
    for (const char *p = strstr(text, kRequeueEnd); p != nullptr; p = strstr(p + 1, kRequeueEnd))
        end = p;
    if (end == nullptr || end == text || end[-1] != ' ')
        return -1;
    end--; // the blank before the fixed text
    unsigned long long ino = 0, gen = 0, len = 0;
    const char *p = text;
    // The three numbers must lie before the blank that precedes the fixed text.
    if (!read_number(&p, 16, ':', &ino) || !read_number(&p, 16, ':', &gen) || !read_number(&p, 10, '!', &len) ||
        p > end) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to parse '%s'\n", WVX_STRING, record);
        return -1;
    }
    std::string name;
    size_t dir_len = data_dir != nullptr ? strlen(data_dir) : 0;
    // The declared length must be between data_dir's length and kMaxNameLength and equal the
    // decoded size. The name must have no embedded NUL, must lie below data_dir, and gen must fit
    // in 32 bits. Any failure leaves entry untouched.
    if (len < dir_len || len > kMaxNameLength || p >= end || !decode_escaped_name(p, end, &name) ||
        name.size() != len || name.find('\0') != std::string::npos || !is_below_data_dir(name.c_str(), data_dir) ||
        gen > UINT32_MAX) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Invalid parse of '%s'\n", WVX_STRING, record);
        return -1;
    }
    char *fname = strdup(name.c_str());
    if (fname == nullptr)
        return -1;
    // The old name is freed only after the copy succeeds, so entry keeps its name if allocation
    // fails.
    free(entry->fname);
    entry->fname = fname;
    entry->fname_len = static_cast<int>(len);
    entry->ino = ino;
    entry->gen = static_cast<uint32_t>(gen);
    return 0;
}
