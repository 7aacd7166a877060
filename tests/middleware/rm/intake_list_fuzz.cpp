// Fuzz target of intake's policy list reader: the list file is read in chunks, cut into records, each
// record's SHOW text parsed into an entry. The per-document dispatch is replaced by one that checks what
// an entry may hold, so no document is touched.
#include "intake.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int b_is_normal_ingestion = 0;

int manage_file_entry(entry_t *entry)
{
    if (strnlen(entry->path, sizeof entry->path) == sizeof entry->path ||
        strnlen(entry->opts_str, sizeof entry->opts_str) == sizeof entry->opts_str ||
        strnlen(entry->opts.holdname, sizeof entry->opts.holdname) == sizeof entry->opts.holdname ||
        strnlen(entry->opts.classname, sizeof entry->opts.classname) == sizeof entry->opts.classname ||
        (entry->opts.action & (ACT_INGEST_MASK | ACT_TEST_MASK)) == 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    snprintf(g_coll_mount, sizeof g_coll_mount, "/vemk_collections/c1");
    return 0;
}

// A SHOW text's settings last for the rest of a run: every input starts a run of its own.
void start_run()
{
    g_implicit_commit = 1;
    g_commit_timeout = 0;
    g_reapply_policy = 0;
    g_runmode = 0;
    g_commitandretainonly = 0;
    g_trace_level = 1;
    g_log_level = 1;
    b_is_normal_ingestion = 1;
    g_show_usage_error = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int fd = memfd_create("intake_list", MFD_CLOEXEC);
    static char path[64];
    if (fd < 0)
        return 0;
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    start_run();
    // The parser explains a refused option on standard error: it writes to /dev/null, while the fuzzer's
    // own report (its coverage included) stays on the real standard error.
    static FILE *null_file = fopen("/dev/null", "w");
    FILE *real_stderr = stderr;
    stderr = null_file != nullptr ? null_file : real_stderr;
    read_file(path, process_filelist_chunk);
    stderr = real_stderr;
    return 0;
}
