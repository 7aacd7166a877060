// Read-only getters of a document's retention state for the metafile generator, the print tool and the
// document manager's query actions. Results: 0 found, 1 not set (the output holds its empty value), -1
// error (reported).
#include "retention.h"

#include "retention_int_xattr.h"
#include "rm_document.h"
#include "rm_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace
{

// A text attribute into out, or the empty text: 0, 1 or -1.
int text_result(int rc, int found, char *out)
{
    // A failed read gives -1; an absent attribute empties out and gives 1; a present one gives 0.
    if (rc != 0)
        return -1;
    if (!found)
        out[0] = '\0';
    return found ? 0 : 1;
}

// A decimal text attribute into *value, or 0: 0, 1 or -1.
int number_result(int rc, int found, const char *text, int *value)
{
    // An absent attribute gives 1 and leaves *value as the caller set it; the callers zero it
    // first. A present one has its leading decimal read, e.g. "12" gives 12.
    if (rc != 0)
        return -1;
    if (!found)
        return 1;
    sscanf(text, "%d", value);
    return 0;
}

// The stored time of an int64 attribute for print_xattr; 0 when absent.
long stored_time(const char *path, int fd, const char *name)
{
    // The getters' results are ignored, so a failed or absent read leaves 0. Any name not matched
    // reads the event duration, the one name of print_xattr's time list left.
    time_t value = 0;
    int found = 0;
    if (strcmp(name, XATTR_RM_TM_EPOCH) == 0)
        get_xattr_time_epoch(path, fd, &value, &found);
    else if (strcmp(name, XATTR_RM_TM_DURATION) == 0)
        get_xattr_time_duration(path, fd, &value, &found);
    else if (strcmp(name, XATTR_RM_EVENT_EPOCH) == 0)
        get_xattr_event_epoch(path, fd, &value, &found);
    else
        get_xattr_event_duration(path, fd, &value, &found);
    return static_cast<long>(value);
}

// The stored text of a text attribute for print_xattr; empty when absent.
std::string stored_text(const char *path, const char *name)
{
    // Zeroed so that an absent or failed read yields the empty text.
    char text[INGEST_BUF_SIZE] = {};
    int found = 0;
    if (strcmp(name, XATTR_RM_MNGCLASS) == 0)
        get_xattr_classname(path, text, &found);
    else if (strcmp(name, XATTR_RM_MD5SUM) == 0)
        get_xattr_md5sum(path, text, &found);
    else if (strcmp(name, XATTR_RM_RETAINED) == 0)
        get_xattr_retained(path, text, &found);
    else if (strcmp(name, XATTR_RM_INGESTERROR) == 0)
        get_xattr_ingest(path, text, &found);
    else {
        // The reapply mark is bare text without a NUL.
        ssize_t n = lgetxattr(path, XATTR_RM_REAPPLY, text, sizeof text - 1);
        // Read with one byte to spare for the terminating NUL; a read of zero bytes or a failure
        // leaves the buffer zeroed.
        if (n > 0)
            text[n] = '\0';
    }
    return text;
}

// True when name equals one of names by string comparison.
bool one_of(const char *name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names)
        if (strcmp(name, candidate) == 0)
            return true;
    return false;
}

} // namespace

// The digest text is written into md5sum, or the empty text when absent: 0, 1 or -1.
int getMd5sum(const char *path, char *md5sum)
{
    if (path == nullptr || md5sum == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    int found = 0;
    int rc = get_xattr_md5sum(path, md5sum, &found);
    return text_result(rc, found, md5sum);
}

int getRetainTime(const char *path, char *retaintime)
{
    if (path == nullptr || retaintime == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    int found = 0;
    int rc = get_xattr_retained(path, retaintime, &found);
    return text_result(rc, found, retaintime);
}

int getRMingesterror(const char *path, int *RMingesterror)
{
    if (path == nullptr || RMingesterror == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    *RMingesterror = 0;
    // *RMingesterror was zeroed before, so it stays 0 when the attribute is absent or the read
    // fails.
    char text[INGEST_BUF_SIZE] = {};
    int found = 0;
    int rc = get_xattr_ingest(path, text, &found);
    return number_result(rc, found, text, RMingesterror);
}

int getINerror(const char *path, int *INerror)
{
    if (path == nullptr || INerror == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    *INerror = 0;
    // *INerror was zeroed before, so it stays 0 when the attribute is absent or the read fails.
    char text[INGEST_BUF_SIZE] = {};
    int found = 0;
    int rc = get_xattr_indexerror(path, text, &found);
    return number_result(rc, found, text, INerror);
}

int getTimeBasedRetentionXattrs(const char *path, time_t *duration, time_t *epoch)
{
    if (path == nullptr) {
        rm_msg_null_arg();
        return -1;
    }
    ScopedFd doc(rm_open_document_or_report(path));
    if (doc.get() < 0)
        return -1;
    // Each output is zeroed before its read; the result is that of the epoch read, after a
    // duration read that must succeed.
    int found = 0;
    *duration = 0;
    if (get_xattr_time_duration(path, doc.get(), duration, &found) != 0)
        return -1;
    *epoch = 0;
    return get_xattr_time_epoch(path, doc.get(), epoch, &found);
}

int getXAttrList(const char *path, char ***attrlist, int *resultnum)
{
    *attrlist = nullptr;
    *resultnum = 0;
    // Two calls: the first asks only for the size of the name list, the second fills a buffer of
    // that size.
    ssize_t size = llistxattr(path, nullptr, 0);
    if (size < 0)
        return -1;
    // No attributes: 0 with a null list and a count of 0.
    if (size == 0)
        return 0;
    std::vector<char> names(static_cast<size_t>(size));
    // A list that changed size in between is a failure, not a partial answer.
    if (llistxattr(path, names.data(), names.size()) != size)
        return -1;
    std::vector<const char *> starts;
    // The list is NUL-separated names; "a\0bb\0" (size 5) gives starts at offsets 0 and 2, two
    // entries.
    for (size_t i = 0; i < names.size(); i += strlen(&names[i]) + 1)
        starts.push_back(&names[i]);
    // The caller owns the array and each string in it and frees them with free.
    char **list = static_cast<char **>(calloc(starts.size(), sizeof(char *)));
    if (list == nullptr)
        return -1;
    for (size_t i = 0; i < starts.size(); i++) {
        list[i] = strdup(starts[i]);
        // On a failed copy the copies so far and the array are freed, and the outputs stay null
        // and 0.
        if (list[i] == nullptr) {
            for (size_t j = 0; j < i; j++)
                free(list[j]);
            free(list);
            return -1;
        }
    }
    *attrlist = list;
    *resultnum = static_cast<int>(starts.size());
    return 0;
}

void print_xattr(const char *path, int fd, char *name)
{
    // Dispatch by attribute name; a name in none of the lists prints nothing.
    if (one_of(name, {XATTR_RM_TM_EPOCH, XATTR_RM_TM_DURATION, XATTR_RM_EVENT_EPOCH, XATTR_RM_EVENT_DURATION})) {
        RM_TRACE_MID("%s = %ld", WVX_STRING, name, WVX_LONG, stored_time(path, fd, name));
    } else if (strcmp(name, XATTR_RM_HOLDPOOL) == 0) {
        // Each names pointer points into its own zeroed row of storage, giving get_xattr_hold_pool
        // MAX_HOLDS buffers to fill.
        char storage[MAX_HOLDS][HOLD_NAME_BUF_SIZE] = {};
        char *names[MAX_HOLDS];
        for (int i = 0; i < MAX_HOLDS; i++)
            names[i] = storage[i];
        int count = 0;
        int found = 0;
        get_xattr_hold_pool(path, fd, names, &count, &found);
        std::string joined;
        // The holds are joined with commas, e.g. "h1,h2"; count starts at 0, so a failed read
        // prints an empty list.
        for (int i = 0; i < count; i++)
            joined += (i > 0 ? "," : "") + std::string(names[i]);
        RM_TRACE_MID("%s (%d)= %s", WVX_STRING, name, WVX_INT, count, WVX_STRING, joined.c_str());
    } else if (one_of(name, {XATTR_RM_MNGCLASS, XATTR_RM_MD5SUM, XATTR_RM_RETAINED, XATTR_RM_REAPPLY,
                             XATTR_RM_INGESTERROR})) {
        RM_TRACE_MID("%s = %s", WVX_STRING, name, WVX_STRING, stored_text(path, name).c_str());
    } else if (strcmp(name, XATTR_RM_INDEFATOMIC) == 0) {
        // Only the marker's name is printed; its value is not read.
        RM_TRACE_MID("%s", WVX_STRING, name);
    }
}
