// Checksums and ingestion marks of a document: what the document manager records on each document it
// ingests. No lock is taken and no audit event is recorded. Every mark is written on the document opened
// beneath the collection mount without following a symbolic link, so a path through another user's link
// never marks a file elsewhere.
#include "retention.h"

#include "mw_ctimestr.h"
#include "mw_md5.h"
#include "retention_int_xattr.h"
#include "rm_document.h"
#include "rm_log.h"

#include <arpa/inet.h>
#include <cstdio>
#include <unistd.h>

namespace
{

// The MD5 of the whole content of fd, read sequentially through one buffer; -1 when a seek or read fails.
int calcMd5sum(int fd, uint32_t digest[4])
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    return md5_digest_fd(fd, digest);
}

// A finished probe into *exists: 1 when it succeeded and found the attribute, else 0. The probe runs
// before the call, so that `found` is read after the probe has set it.
int status_of(int rc, int found, int *exists)
{
    *exists = rc == 0 && found ? 1 : 0;
    return rc;
}

} // namespace

int setMd5sum(const char *mount, char *path)
{
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    uint32_t digest[4];
    if (calcMd5sum(doc.get(), digest) != 0)
        return -1;
    char text[MD5SUM_BUF_SIZE];
    snprintf(text, sizeof text, "%08x%08x%08x%08x", htonl(digest[0]), htonl(digest[1]), htonl(digest[2]),
             htonl(digest[3]));
    if (set_xattr_md5sum(path, doc.get(), text, 0) != 0)
        return -1;
    RM_TRACE_MID("%s: set md5sum = %s", WVX_STRING, path, WVX_STRING, text);
    return 0;
}

int getMd5sumStatus(char *path, int *md5sum)
{
    int found = 0;
    int rc = is_xattr_md5sum(path, &found);
    return status_of(rc, found, md5sum);
}

int setRetained(const char *mount, char *path)
{
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    char now[CTIMESTR_SIZE];
    get_ctimestr(time(nullptr), now);
    RM_TRACE_MID("%s: set retained = %s", WVX_STRING, path, WVX_STRING, now);
    return set_xattr_retained_fd(path, doc.get(), now, 0);
}

int getRetainedStatus(char *path, int *retained)
{
    int found = 0;
    int rc = is_xattr_retained(path, &found);
    return status_of(rc, found, retained);
}

int setReapply(const char *mount, char *path)
{
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    char now[CTIMESTR_SIZE];
    get_ctimestr(time(nullptr), now);
    RM_TRACE_MID("%s: set reapply = %s", WVX_STRING, path, WVX_STRING, now);
    return set_xattr_reapply_policy_fd(path, doc.get(), now, 0);
}

int removeReapply(const char *mount, char *path)
{
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    RM_TRACE_MID("%s: remove reapply", WVX_STRING, path);
    return remove_xattr_reapply_policy_fd(path, doc.get());
}

int setIngestError(const char *mount, char *path, int status)
{
    ScopedFd doc(rm_open_beneath_or_report(mount, path));
    if (doc.get() < 0)
        return -1;
    char text[16];
    snprintf(text, sizeof text, "%d", status);
    RM_TRACE_MID("%s: set ingest error = %s", WVX_STRING, path, WVX_STRING, text);
    return set_xattr_ingest_fd(path, doc.get(), text, 0);
}
