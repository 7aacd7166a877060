// Gathering the records of one raw-log event into a qdo_rlog_entry.
#include "rlog_entry.h"

#include "mw_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>

namespace {

constexpr int kMsgNoTimestamp = 7024;

// The raw text of xattr_info: a double quote, this prefix, 48 hexadecimal digits and a double quote.
const char kDocidPrefix[] = "\"'archive.INdocid'=";
constexpr size_t kDocidPrefixLen = sizeof kDocidPrefix - 1;
// Two hexadecimal digits per byte of the record, so the raw text must be the prefix, these digits
// and one closing quote.
constexpr size_t kDocidDigits = 2 * sizeof(docid_struct_v1);

// A null text stays null instead of being passed to strdup.
char *copy(const char *text) { return text != nullptr ? strdup(text) : nullptr; }

// Keeps the first value of a field that repeats.
void keep_first(char **field, const char *value)
{
    if (*field == nullptr)
        *field = copy(value);
}

// A missing field reads as 0. strtoull stops at the first byte that is not a digit of the base.
uint64_t number(const char *text, int base) { return text != nullptr ? strtoull(text, nullptr, base) : 0; }

void set_timestamp(qdo_rlog_entry *entry, time_t sec)
{
    char seconds[128];
    // Example: sec 0 gives "0" here and "1970-01-01 00:00:00" (UTC) in timestamp. If gmtime_r
    // fails, timestamp is the empty string.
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
    // Example: "fd:01" gives 253 * 256 + 1 = 64769. Without a colon the minor is 0, and only the
    // low 8 bits of the minor are kept.
    return major * 256 + (minor & 0xff);
}

// Takes a version-1 document id record from the raw text of xattr_info; anything else is ignored. The
// digits are all checked before any is decoded.
void take_docid(qdo_rlog_entry *entry, const char *raw)
{
    size_t len = strlen(raw);
    // Any other length, prefix or last byte leaves docid and coreid untouched.
    if (len != kDocidPrefixLen + kDocidDigits + 1 || strncmp(raw, kDocidPrefix, kDocidPrefixLen) != 0 ||
        raw[len - 1] != '"')
        return;
    const char *digits = raw + kDocidPrefixLen;
    docid_struct_v1 record;
    // Only a record whose decoded version is 1 is copied. A record cut short by a bad digit is
    // discarded.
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
    // The test on a second name reads entry->syscall, so a second name seen before the syscall
    // field is ignored. Third and later names are always ignored, though names_seen still counts
    // them.
    if (entry->names_seen == 0) {
        entry->fname = copy(name);
        entry->fname_len = entry->fname != nullptr ? static_cast<int>(strlen(entry->fname)) : 0;
    } else if (entry->names_seen == 1 && is_rename_syscall(entry)) {
        // Ownership of the first name moves to orig_fname, so neither pointer is freed twice.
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
    // Outside a rename each inode field overwrites the last, so the last one wins. In a rename,
    // zero values may still be replaced.
    entry->ino = number(raw, 10);
}

// What a record field gives the entry. Looked up by name once per field, since every record has many.
enum class FieldKind { Syscall, Success, Name, Arg, Pid, Id, Text, Inode, Dev, Gen, Type, Xattr };

// Only the member pointer that matches kind is set; the others stay null and are never read for
// that kind.
struct FieldRule {
    FieldKind kind;
    uint64_t qdo_rlog_entry::*arg = nullptr;
    uint32_t qdo_rlog_entry::*id = nullptr;
    char *qdo_rlog_entry::*text = nullptr;
};

const std::unordered_map<std::string_view, FieldRule> &field_rules()
{
    using E = qdo_rlog_entry;
    // Built once, on first use. The keys view string literals, so they stay valid for the
    // program's life, and find takes the field name as a string_view.
    static const std::unordered_map<std::string_view, FieldRule> rules = {
        {"syscall", {FieldKind::Syscall}}, {"success", {FieldKind::Success}}, {"name", {FieldKind::Name}},
        {"a0", {FieldKind::Arg, &E::a0}},  {"a1", {FieldKind::Arg, &E::a1}},  {"a2", {FieldKind::Arg, &E::a2}},
        {"a3", {FieldKind::Arg, &E::a3}},  {"pid", {FieldKind::Pid}},
        {"uid", {FieldKind::Id, nullptr, &E::uid}},     {"euid", {FieldKind::Id, nullptr, &E::euid}},
        {"suid", {FieldKind::Id, nullptr, &E::suid}},   {"fsuid", {FieldKind::Id, nullptr, &E::fsuid}},
        {"gid", {FieldKind::Id, nullptr, &E::gid}},     {"egid", {FieldKind::Id, nullptr, &E::egid}},
        {"sgid", {FieldKind::Id, nullptr, &E::sgid}},   {"fsgid", {FieldKind::Id, nullptr, &E::fsgid}},
        {"tty", {FieldKind::Text, nullptr, nullptr, &E::tty}},   {"comm", {FieldKind::Text, nullptr, nullptr, &E::comm}},
        {"exe", {FieldKind::Text, nullptr, nullptr, &E::exe}},   {"cwd", {FieldKind::Text, nullptr, nullptr, &E::cwd}},
        {"mode", {FieldKind::Text, nullptr, nullptr, &E::mode}}, {"exit", {FieldKind::Text, nullptr, nullptr, &E::exit}},
        {"inode", {FieldKind::Inode}},     {"dev", {FieldKind::Dev}},         {"gen", {FieldKind::Gen}},
        {"type", {FieldKind::Type}},       {"xattr_info", {FieldKind::Xattr}},
    };
    return rules;
}

void take_field(qdo_rlog_entry *entry, auparse_state_t *au, const char *name)
{
    const auto &rules = field_rules();
    auto rule = rules.find(name);
    if (rule == rules.end())
        return;
    const char *raw = auparse_get_field_str(au);
    if (raw == nullptr)
        return;
    switch (rule->second.kind) {
    // syscall, success and name use auparse's interpreted form, such as a syscall number turned
    // into its name. The other kinds parse the raw string.
    case FieldKind::Syscall: keep_first(&entry->syscall, auparse_interpret_field(au)); break;
    case FieldKind::Success: keep_first(&entry->success, auparse_interpret_field(au)); break;
    case FieldKind::Name: take_name(entry, auparse_interpret_field(au)); break;
    // Argument fields are read as hexadecimal; ids are read as decimal and cut to 32 bits.
    case FieldKind::Arg: entry->*rule->second.arg = number(raw, 16); break;
    case FieldKind::Pid: entry->pid = static_cast<int>(number(raw, 10)); break;
    case FieldKind::Id: entry->*rule->second.id = static_cast<uint32_t>(number(raw, 10)); break;
    case FieldKind::Text: keep_first(&(entry->*rule->second.text), raw); break;
    case FieldKind::Inode: take_inode(entry, raw); break;
    case FieldKind::Dev: entry->dev = device(raw); break;
    case FieldKind::Gen: entry->gen = 0; break;
    case FieldKind::Type:
        // Keeps the full text of the first USER record, which
        // generate_alog_entry_from_externalaudit_entry later parses.
        if (entry->user_msg == nullptr && strcmp(raw, "USER") == 0)
            entry->user_msg = copy(auparse_get_record_text(au));
        break;
    case FieldKind::Xattr: take_docid(entry, raw); break;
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

// names is a null-terminated list. An entry without a syscall matches none.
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
    // Only the first record of an entry sets both timestamps; later calls keep them.
    if (entry->_timestamp == nullptr)
        set_timestamp(entry, event->sec);
    // A record with no fields (0) and an error (-1) both leave the entry as it is and report
    // success.
    if (auparse_first_field(au) <= 0)
        return 0;
    // Walks the fields of the record auparse is positioned on; moving to another record is up to
    // the caller.
    do {
        const char *name = auparse_get_field_name(au);
        if (name != nullptr)
            take_field(entry, au, name);
    } while (auparse_next_field(au) > 0);
    return 0;
}

// The entry is taken by value, so the caller's copy still holds the freed pointers and must not be
// freed or read again. Numeric fields are untouched.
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
    // Each pair of digits gives one byte, high digit first, so src_len digits fill src_len / 2
    // bytes, and an odd last digit is ignored. "4a", for example, gives 0x4a. A bad digit returns
    // -1 with earlier bytes already written.
    for (int i = 0; i + 1 < src_len; i += 2) {
        int high = hex_value(src[i]);
        // low is forced to -1 when high is bad, so one test covers both digits.
        int low = high < 0 ? -1 : hex_value(src[i + 1]);
        if (low < 0)
            return -1;
        dst[i / 2] = static_cast<unsigned char>(high << 4 | low);
    }
    return 0;
}
