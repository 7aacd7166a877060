// The writers of the audit log, the change file and the deletions file, and the escaping they use.
#include "entry_cache.h"

#include "mw_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Lets OwnedText release text from asprintf, strdup and calloc with free, which those calls
// require instead of delete.
struct FreeDeleter {
    void operator()(char *p) const { free(p); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// Appends len bytes to cache, taking a checkpoint first when they do not fit. -1 when the entry is dropped.
int append_entry(entry_cache *cache, int fd, const char *bytes, int len)
{
    // The descriptor is stored on the cache before any check, so it is recorded even when the
    // entry is then dropped.
    cache->fd = fd;
    if (entry_caches_failed()) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Output of the %s cache failed earlier; entry dropped.", WVX_STRING,
                 cache->name);
        return -1;
    }
    // A checkpoint may free space in the cache. The length is tested again after it, and an entry
    // that still does not fit is dropped with an error rather than split.
    if (len > cache->remaining)
        entry_caches_checkpoint(0);
    if (len > cache->remaining) {
        std::string traced = cache->full_text;
        traced.replace(traced.find("cannot"), 6, "can't");
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s\n", WVX_STRING, traced.c_str());
        MW_MSG(WVX_LEVEL_ERROR, cache->full_msg, cache->full_text);
        return -1;
    }
    // Bytes go at data + consumed, so consumed + remaining stays the same across appends. For
    // example, remaining 100 and len 40 leave remaining 60 and raise consumed by 40.
    memcpy(cache->data + cache->consumed, bytes, static_cast<size_t>(len));
    cache->consumed += len;
    cache->remaining -= len;
    return 0;
}

// Gives "" for a null field, so the printf formats never receive a null pointer for %s.
const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

// Forms one audit-log line and appends it.
int append_alog_line(const qdo_rlog_entry *entry, int fd, const char *operation, const char *text,
                     const char *success, const char *exit_text)
{
    // The ids print as signed numbers, so ids from 2^31 up read negative; an id the event lacks is 0.
    char *line = nullptr;
    // The first column is always "1". len counts the bytes without the terminating NUL, so the
    // line enters the cache with no NUL.
    int len = asprintf(&line, "\"%d\", \"%s\", \"%s\", \"%s\", %s, \"%d\", \"%d\", \"%d\", \"%d\", \"%s\", \"%s\"\n", 1,
                       or_empty(entry->timestamp), operation, text, or_empty(entry->exe),
                       static_cast<int32_t>(entry->uid), static_cast<int32_t>(entry->fsuid),
                       static_cast<int32_t>(entry->gid), static_cast<int32_t>(entry->fsgid), success, exit_text);
    // On failure asprintf leaves line undefined, so ownership is taken only after this check.
    if (len < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to produce audit string.");
        return -1;
    }
    OwnedText owned(line);
    return append_entry(&alog_entry_cache, fd, line, len);
}

// Looks for any byte escape_control_bytes would rewrite, so that function can return early without
// allocating.
bool has_control_byte(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
        if (*p < 0x20 || *p == 0x7f)
            return true;
    }
    return false;
}

// Writes bytes below 0x20 and 0x7f as "\xNN".
int escape_control_bytes(char **text)
{
    if (!has_control_byte(*text))
        return 0;
    // Builds the whole escaped text first; a tab (0x09), for example, becomes the four bytes
    // "\x09".
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(*text); *p != '\0'; p++) {
        if (*p < 0x20 || *p == 0x7f) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    // The old text is freed only after the copy succeeded, so on failure *text still holds the
    // unescaped string and the caller keeps owning it.
    char *escaped = strdup(out.c_str());
    if (escaped == nullptr)
        return -1;
    free(*text);
    *text = escaped;
    return 0;
}

// Any byte from 0x80 up belongs to a multi-byte UTF-8 sequence.
bool is_multibyte(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
        if (*p >= 0x80)
            return true;
    }
    return false;
}

// The message text of a USER record: after its first "msg='" up to its last ": exe=". NULL when the record
// has no such text.
char *external_event_text(const char *record)
{
    const char *from = strstr(record, "msg='");
    if (from == nullptr)
        return nullptr;
    from += 5;
    const char *to = nullptr;
    // Each later match replaces the earlier one, so the text ends at the last ": exe=". In
    // "msg='a: exe=b: exe=/bin/c'" the result is "a: exe=b".
    for (const char *p = strstr(from, ": exe="); p != nullptr; p = strstr(p + 1, ": exe="))
        to = p;
    if (to == nullptr)
        return nullptr;
    // strndup allocates the result, and the caller frees it.
    return strndup(from, static_cast<size_t>(to - from));
}

} // namespace

int utf8_single_byte_character_string_replace(char **oldstr, const char *replacee_str, const char *replacer_str)
{
    if (is_multibyte(replacee_str)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "The character string to replace is not utf8 single byte, it is utf8 multi byte.");
        return -1;
    }
    if (is_multibyte(replacer_str)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "The replacing character string is not utf8 single byte, it is utf8 multi byte.");
        return -1;
    }
    const size_t search_len = strlen(replacee_str);
    const size_t replace_len = strlen(replacer_str);
    size_t count = 0;
    // Matches are counted without overlap, the same way the copy loop below consumes them, so the
    // size computed from count is exact.
    for (const char *p = strstr(*oldstr, replacee_str); p != nullptr; p = strstr(p + search_len, replacee_str))
        count++;
    if (count == 0)
        return 0;
    size_t old_len = strlen(*oldstr);
    // Example: replacing the quote in a"b with backslash-quote gives count 1 and old_len 3, so 3 -
    // 1 + 2 + 1 = 5 bytes: four characters and the NUL.
    char *result = static_cast<char *>(calloc(old_len - count * search_len + count * replace_len + 1, 1));
    if (result == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to allocate memory.");
        return -1;
    }
    char *out = result;
    for (const char *in = *oldstr; *in != '\0';) {
        if (strncmp(in, replacee_str, search_len) == 0) {
            memcpy(out, replacer_str, replace_len);
            out += replace_len;
            in += search_len;
        } else {
            *out++ = *in++;
        }
    }
    // *oldstr is replaced only on success; on each failure path it keeps its old string.
    free(*oldstr);
    *oldstr = result;
    return 0;
}

int escape_untrusted_text(char **text)
{
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again. Control bytes come last, so the backslash of each "\xNN" stays single.
    // For example, a"b becomes a\"b and a\b becomes a\\b.
    if (utf8_single_byte_character_string_replace(text, "\\", "\\\\") != 0 ||
        utf8_single_byte_character_string_replace(text, "\"", "\\\"") != 0)
        return -1;
    return escape_control_bytes(text);
}

int generate_alog_entry_from_las_entry(qdo_rlog_entry *entry, int alog_fd)
{
    char *name = strdup(or_empty(entry->fname));
    // A null fname is escaped as an empty name. free(name) also covers a failed strdup, where name
    // is null.
    if (name == nullptr || escape_untrusted_text(&name) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error in replacing \" with \\\" for filename.");
        free(name);
        return -1;
    }
    OwnedText owned(name);
    return append_alog_line(entry, alog_fd, or_empty(entry->syscall), name, or_empty(entry->success),
                            or_empty(entry->exit));
}

int generate_alog_entry_from_externalaudit_entry(qdo_rlog_entry *entry, int alog_fd)
{
    // This test and the NULL from external_event_text give the same trace; the second also catches
    // a message with no ": exe=" after "msg='".
    if (entry->user_msg == nullptr || strstr(entry->user_msg, "msg='") == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to parse raw external event string.");
        return -1;
    }
    char *text = external_event_text(entry->user_msg);
    if (text == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to parse raw external event string.");
        return -1;
    }
    // On failure text still owns its unescaped string, so it is freed here.
    if (escape_untrusted_text(&text) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error with replacing \" with \\\" in user_msg string.");
        free(text);
        return -1;
    }
    OwnedText owned(text);
    return append_alog_line(entry, alog_fd, "EXTERNAL EVENT", text, "N/A", "N/A");
}

int generate_clog_entry_from_rlog_entry(qdo_rlog_entry *entry, int clog_fd)
{
    char *text = nullptr;
    // Example: ino 0x1a, gen 0 and the name "a.txt" of length 5 give "0000001a:00000000:5!a.txt".
    // That is 25 bytes, stored as 26 with the NUL.
    int len = asprintf(&text, "%08llx:%08lx:%d!%s", static_cast<unsigned long long>(entry->ino),
                       static_cast<unsigned long>(entry->gen), entry->fname_len, or_empty(entry->fname));
    if (len < 0)
        return -1;
    OwnedText owned(text);
    // The entry ends with its NUL instead of a line end.
    return append_entry(&clog_entry_cache, clog_fd, text, len + 1);
}

int generate_dlog_entry_from_las_entry(qdo_rlog_entry *entry, int dlog_fd)
{
    // In a rename the deletion record carries the file's original name, not its new one.
    const bool renamed = entry->orig_fname != nullptr;
    const char *name = renamed ? entry->orig_fname : or_empty(entry->fname);
    int name_len = renamed ? entry->orig_fname_len : entry->fname_len;
    uint32_t words[4];
    // Each group of four docid bytes is read as a little-endian word, so bytes 01 02 03 04 print
    // as "04030201". Only the first 16 bytes of docid are used.
    for (int w = 0; w < 4; w++) {
        const unsigned char *b = entry->docid + 4 * w;
        words[w] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
                   static_cast<uint32_t>(b[3]) << 24;
    }
    char *text = nullptr;
    int len = asprintf(&text, "%d!%s\t%08x%08x%08x%08x\t%u\n", name_len, name, words[0], words[1], words[2], words[3],
                       entry->coreid);
    if (len < 0)
        return -1;
    OwnedText owned(text);
    return append_entry(&dlog_entry_cache, dlog_fd, text, len);
}
