// Gathering the records of one raw-log event into a qdo_rlog_entry.
#include "rlog_entry.h"

#include "mw_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMsgNoTimestamp = 7024;

// The raw text of xattr_info: a double quote, this prefix, 48 hexadecimal digits and a double quote.
const char kDocidPrefix[] = "\"'archive.INdocid'=";
constexpr size_t kDocidPrefixLen = sizeof kDocidPrefix - 1;
constexpr size_t kDocidDigits = 2 * sizeof(docid_struct_v1);

char *copy(const char *text) { return text != nullptr ? strdup(text) : nullptr; }

// Keeps the first value of a field that repeats.
void keep_first(char **field, const char *value)
{
    if (*field == nullptr)
        *field = copy(value);
}

uint64_t number(const char *text, int base) { return text != nullptr ? strtoull(text, nullptr, base) : 0; }

void set_timestamp(qdo_rlog_entry *entry, time_t sec)
{
    char seconds[128];
    snprintf(seconds, sizeof seconds, "%lu", static_cast<unsigned long>(sec));
    entry->_timestamp = copy(seconds);
    struct tm tm {};
    char text[1024] = "";
    if (gmtime_r(&sec, &tm) != nullptr)
        snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(tm.tm_year + 1900),
                 static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                 static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                 static_cast<unsigned>(tm.tm_sec));
    entry->timestamp = copy(text);
}

// "major:minor", both hexadecimal.
uint64_t device(const char *text)
{
    char *colon = nullptr;
    uint64_t major = strtoull(text, &colon, 16);
    uint64_t minor = *colon == ':' ? strtoull(colon + 1, nullptr, 16) : 0;
    return major * 256 + (minor & 0xff);
}

// Takes a version-1 document id record from the raw text of xattr_info; anything else is ignored. The
// digits are all checked before any is decoded.
void take_docid(qdo_rlog_entry *entry, const char *raw)
{
    size_t len = strlen(raw);
    if (len != kDocidPrefixLen + kDocidDigits + 1 || strncmp(raw, kDocidPrefix, kDocidPrefixLen) != 0 ||
        raw[len - 1] != '"')
        return;
    const char *digits = raw + kDocidPrefixLen;
    docid_struct_v1 record;
    if (convert_untrusted_string(reinterpret_cast<unsigned char *>(&record), digits, kDocidDigits) != 0 ||
        record.version != DOCID_STRUCT_VERSION_1)
        return;
    memcpy(entry->docid, record.docid, sizeof entry->docid);
    entry->coreid = record.coreid;
}

// A "name" field: the first goes to fname; in a rename the second moves it to orig_fname.
void take_name(qdo_rlog_entry *entry, const char *name)
{
    if (name == nullptr)
        return;
    if (entry->names_seen == 0) {
        entry->fname = copy(name);
        entry->fname_len = entry->fname != nullptr ? static_cast<int>(strlen(entry->fname)) : 0;
    } else if (entry->names_seen == 1 && is_rename_syscall(entry)) {
        free(entry->orig_fname);
        entry->orig_fname = entry->fname;
        entry->orig_fname_len = entry->fname_len;
        entry->fname = copy(name);
        entry->fname_len = entry->fname != nullptr ? static_cast<int>(strlen(entry->fname)) : 0;
    }
    entry->names_seen++;
}

void take_inode(qdo_rlog_entry *entry, const char *raw)
{
    // In a rename the first non-zero inode (the document's own) stays.
    if (is_rename_syscall(entry) && entry->ino != 0)
        return;
    entry->ino = number(raw, 10);
}

struct IdField {
    const char *name;
    uint32_t qdo_rlog_entry::*member;
};

const IdField kIdFields[] = {
    {"uid", &qdo_rlog_entry::uid},   {"euid", &qdo_rlog_entry::euid}, {"suid", &qdo_rlog_entry::suid},
    {"fsuid", &qdo_rlog_entry::fsuid}, {"gid", &qdo_rlog_entry::gid},   {"egid", &qdo_rlog_entry::egid},
    {"sgid", &qdo_rlog_entry::sgid}, {"fsgid", &qdo_rlog_entry::fsgid},
};

struct TextField {
    const char *name;
    char *qdo_rlog_entry::*member;
};

const TextField kTextFields[] = {
    {"tty", &qdo_rlog_entry::tty},   {"comm", &qdo_rlog_entry::comm}, {"exe", &qdo_rlog_entry::exe},
    {"cwd", &qdo_rlog_entry::cwd},   {"mode", &qdo_rlog_entry::mode}, {"exit", &qdo_rlog_entry::exit},
};

bool take_id_or_text(qdo_rlog_entry *entry, const char *name, const char *raw)
{
    for (const IdField &f : kIdFields) {
        if (strcmp(name, f.name) == 0) {
            entry->*f.member = static_cast<uint32_t>(number(raw, 10));
            return true;
        }
    }
    for (const TextField &f : kTextFields) {
        if (strcmp(name, f.name) == 0) {
            keep_first(&(entry->*f.member), raw);
            return true;
        }
    }
    return false;
}

void take_field(qdo_rlog_entry *entry, auparse_state_t *au, const char *name)
{
    const char *raw = auparse_get_field_str(au);
    if (raw == nullptr)
        return;
    if (strcmp(name, "syscall") == 0) {
        keep_first(&entry->syscall, auparse_interpret_field(au));
    } else if (strcmp(name, "success") == 0) {
        keep_first(&entry->success, auparse_interpret_field(au));
    } else if (strcmp(name, "name") == 0) {
        take_name(entry, auparse_interpret_field(au));
    } else if (name[0] == 'a' && name[1] >= '0' && name[1] <= '3' && name[2] == '\0') {
        uint64_t qdo_rlog_entry::*args[] = {&qdo_rlog_entry::a0, &qdo_rlog_entry::a1, &qdo_rlog_entry::a2,
                                            &qdo_rlog_entry::a3};
        entry->*args[name[1] - '0'] = number(raw, 16);
    } else if (strcmp(name, "pid") == 0) {
        entry->pid = static_cast<int>(number(raw, 10));
    } else if (strcmp(name, "inode") == 0) {
        take_inode(entry, raw);
    } else if (strcmp(name, "dev") == 0) {
        entry->dev = device(raw);
    } else if (strcmp(name, "gen") == 0) {
        entry->gen = 0;
    } else if (strcmp(name, "type") == 0) {
        if (entry->user_msg == nullptr && strcmp(raw, "USER") == 0)
            entry->user_msg = copy(auparse_get_record_text(au));
    } else if (strcmp(name, "xattr_info") == 0) {
        take_docid(entry, raw);
    } else {
        take_id_or_text(entry, name, raw);
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool syscall_is(const qdo_rlog_entry *entry, const char *const *names)
{
    if (entry->syscall == nullptr)
        return false;
    for (; *names != nullptr; names++) {
        if (strcmp(entry->syscall, *names) == 0)
            return true;
    }
    return false;
}

} // namespace

int update_rlog_entry(qdo_rlog_entry *entry, auparse_state_t *au)
{
    const au_event_t *event = auparse_get_timestamp(au);
    if (event == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, kMsgNoTimestamp, "Error getting timestamp, aborting.");
        return -1;
    }
    if (entry->_timestamp == nullptr)
        set_timestamp(entry, event->sec);
    if (auparse_first_field(au) <= 0)
        return 0;
    do {
        const char *name = auparse_get_field_name(au);
        if (name != nullptr)
            take_field(entry, au, name);
    } while (auparse_next_field(au) > 0);
    return 0;
}

void free_rlog_entry_members(qdo_rlog_entry entry)
{
    char *members[] = {entry.mode,  entry.tty,        entry.comm,  entry.exe,      entry.cwd,
                       entry.syscall, entry.success,  entry.exit,  entry.orig_fname, entry.fname,
                       entry.user_msg, entry.timestamp, entry._timestamp};
    for (char *member : members)
        free(member);
}

int is_rename_syscall(const qdo_rlog_entry *entry)
{
    static const char *const names[] = {"rename", "renameat", "renameat2", nullptr};
    return syscall_is(entry, names) ? 1 : 0;
}

int is_chmod_syscall(const qdo_rlog_entry *entry)
{
    static const char *const names[] = {"chmod", "fchmod", "fchmodat", nullptr};
    return syscall_is(entry, names) ? 1 : 0;
}

int is_system_time_syscall(const qdo_rlog_entry *entry)
{
    static const char *const names[] = {"settimeofday", "clock_settime", "adjtimex", nullptr};
    return syscall_is(entry, names) ? 1 : 0;
}

int convert_untrusted_string(unsigned char *dst, const char *src, int src_len)
{
    for (int i = 0; i + 1 < src_len; i += 2) {
        int high = hex_value(src[i]);
        int low = high < 0 ? -1 : hex_value(src[i + 1]);
        if (low < 0)
            return -1;
        dst[i / 2] = static_cast<unsigned char>(high << 4 | low);
    }
    return 0;
}
