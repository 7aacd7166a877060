// intake's policy list reader: reads the policy engine's list file in fixed chunks, cuts it into records
// ("INODE GENERATION SNAPSHOT SHOW -- PATH", one per line), makes each record a document entry with the
// options of its SHOW text and hands it to the per-document dispatch. A bad record is reported and skipped;
// the reader goes on with the next line. No memory is allocated per record: the buffers are on the stack.
#include "intake.h"

#include "WvxTypes.h"
#include "mw_logging.h"
#include "rm_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Bytes a record's text may show in message 1604 when it is too long to be a record at all.
constexpr size_t kCarryMax = INTAKE_RECORD_MAX;

void msg_invalid_record(const char *record)
{
    MW_MSG(WVX_LEVEL_ERROR, 1604, "Invalid format in filelist entry: %1s. Check SHOW clause of policy rule",
           WVX_STRING, record);
}

void msg_no_actions()
{
    MW_MSG(WVX_LEVEL_ERROR, 1606,
           "Unspecified document management actions in filelist. Check SHOW clause arguments in policy rule");
}

// Reads want bytes at most; returns the count read, or -1.
ssize_t read_full(int fd, char *buf, size_t want)
{
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, buf + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// A decimal number of digits only, at most max; moves *p behind it.
bool read_unsigned(const char **p, uint64_t max, uint64_t *value)
{
    const char *s = *p;
    uint64_t v = 0;
    if (*s < '0' || *s > '9')
        return false;
    for (; *s >= '0' && *s <= '9'; ++s) {
        unsigned digit = static_cast<unsigned>(*s - '0');
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *p = s;
    *value = v;
    return true;
}

// Unescapes path into out (out_size bytes): "\\" is one backslash, "\n" a newline, a backslash before any
// other character (or at the end) stays. False when the result does not fit.
bool unescape_path(const char *path, char *out, size_t out_size)
{
    size_t n = 0;
    for (const char *s = path; *s != '\0'; ++s) {
        char ch = *s;
        if (ch == '\\' && (s[1] == '\\' || s[1] == 'n')) {
            ch = s[1] == 'n' ? '\n' : '\\';
            ++s;
        }
        if (n + 1 >= out_size)
            return false;
        out[n++] = ch;
    }
    out[n] = '\0';
    return true;
}

// The start of the SHOW text: the character after the record's third blank, or NULL.
char *show_start(char *record)
{
    char *p = record;
    for (int blanks = 0; blanks < 3; ++blanks) {
        p = strchr(p, ' ');
        if (p == nullptr)
            return nullptr;
        ++p;
    }
    return p;
}

// Processes one complete record (without its newline); the settings its SHOW text makes stay for the rest
// of the run.
void process_record(char *record, size_t length)
{
    // A NUL byte would cut the record's path short, so that another document than the named one would be
    // ingested: such a record is not valid.
    if (length > INTAKE_RECORD_MAX || memchr(record, '\0', length) != nullptr) {
        msg_invalid_record(record);
        return;
    }
    entry_t entry;
    memset(&entry, 0, sizeof entry);
    if (create_entry(&entry, record) != 0)
        msg_invalid_record(record);
    else if (manage_file_entry(&entry) < 0)
        MW_MSG(WVX_LEVEL_ERROR, 1603, "%1s: Error occurred managing file", WVX_STRING, entry.path);
}

} // namespace

int read_file(const char *path, chunk_processor_t process)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ENTER %s", WVX_STRING, path);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        rm_msg_errno(1600, "%1s: Unable to open file. errno %2d: %3s", path, errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        rm_msg_errno(1601, "Unable to stat file %1s: errno %2d: %3s", path, err);
        close(fd);
        return -1;
    }
    char readbuf[INTAKE_READ_CHUNK];
    char carry[INTAKE_READ_CHUNK];
    char work[kCarryMax + INTAKE_READ_CHUNK];
    size_t carried = 0;
    bool skipping = false; // inside a line too long to be a record, until its newline
    int64_t remaining = st.st_size;
    int result = 0;
    while (remaining > 0) {
        size_t want = remaining < INTAKE_READ_CHUNK ? static_cast<size_t>(remaining) : INTAKE_READ_CHUNK;
        ssize_t got = read_full(fd, readbuf, want);
        if (got != static_cast<ssize_t>(want)) {
            int err = got < 0 ? errno : EIO;
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "read returned %d. Attempted to read %d. errno %d\n", WVX_INT,
                     static_cast<int>(got), WVX_INT, static_cast<int>(want), WVX_INT, err);
            rm_msg_errno(1602, "Error reading file %1s: errno %2d: %3s", path, err);
            result = -1;
            break;
        }
        remaining -= got;
        const char *chunk = readbuf;
        size_t chunk_len = want;
        if (skipping) {
            const char *newline = static_cast<const char *>(memchr(chunk, '\n', chunk_len));
            if (newline == nullptr)
                continue;
            chunk_len -= static_cast<size_t>(newline + 1 - chunk);
            chunk = newline + 1;
            skipping = false;
        }
        memcpy(work, carry, carried);
        memcpy(work + carried, chunk, chunk_len);
        char *start = work;
        int64_t length = static_cast<int64_t>(carried + chunk_len);
        if (process(&start, &length) != 0) {
            result = -1;
            break;
        }
        carried = 0;
        if (length > static_cast<int64_t>(kCarryMax)) {
            // Longer than any record: reported with what has been read of it, skipped to its newline.
            start[kCarryMax] = '\0';
            msg_invalid_record(start);
            skipping = true;
        } else if (length > 0) {
            carried = static_cast<size_t>(length);
            memcpy(carry, start, carried);
        }
    }
    close(fd);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "EXIT");
    return result;
}

int process_filelist_chunk(char **start, int64_t *length)
{
    char *record = *start;
    char *end = *start + *length;
    for (char *p = record; p < end; ++p) {
        if (*p != '\n')
            continue;
        *p = '\0';
        process_record(record, static_cast<size_t>(p - record));
        record = p + 1;
    }
    *start = record;
    *length = end - record;
    return 0;
}

int create_entry(entry_t *entry, char *record)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "ENTER %s", WVX_STRING, record);
    const char *p = record;
    uint64_t inode = 0, generation = 0;
    if (!read_unsigned(&p, UINT64_MAX, &inode) || *p != ' ')
        return -1;
    ++p;
    if (!read_unsigned(&p, UINT32_MAX, &generation) || *p != ' ')
        return -1;
    entry->inode_num = inode;
    // The generation is unsigned 32-bit; the entry's int keeps its bits.
    uint32_t gen32 = static_cast<uint32_t>(generation);
    memcpy(&entry->gen_num, &gen32, sizeof gen32);

    char *show = show_start(record);
    char *separator = show != nullptr ? strstr(show, " -- ") : nullptr;
    if (separator == nullptr)
        return -1;
    size_t show_len = static_cast<size_t>(separator - show);
    if (show_len == 0) {
        msg_no_actions();
        return -1;
    }
    if (show_len > INTAKE_OPTS_STR_MAX)
        return -1;
    memcpy(entry->opts_str, show, show_len);
    entry->opts_str[show_len] = '\0';

    char words_text[INTAKE_OPTS_STR_MAX + 1];
    memcpy(words_text, entry->opts_str, show_len + 1);
    char show_word[] = "SHOW";
    char *argv[INTAKE_SHOW_WORDS_MAX + 1] = {show_word};
    int argc = 1;
    char *save = nullptr;
    for (char *w = strtok_r(words_text, " ", &save); w != nullptr; w = strtok_r(nullptr, " ", &save)) {
        if (argc == INTAKE_SHOW_WORDS_MAX)
            return -1;
        argv[argc++] = w;
    }
    argv[argc] = nullptr;
    if (argc == 1) {
        msg_no_actions();
        return -1;
    }

    if (!unescape_path(separator + 4, entry->path, sizeof entry->path))
        return -1;

    cmdargs_t args;
    memset(&args, 0, sizeof args);
    if (scan_parameters(argc, argv, &args) != 0)
        return -1;
    copy_optargs(entry, &args.SHOW_opts);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "EXIT");
    return 0;
}
