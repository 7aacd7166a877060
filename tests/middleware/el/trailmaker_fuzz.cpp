// Fuzz target: raw audit-log bytes through the audit-parsing library's buffer source, the entry parser, the
// filters, the writers and the re-queue message reader, as the conversion driver uses them.
#include "entry_cache.h"
#include "graceperiod.h"
#include "rlog_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

const char kData[] = "/vemk_collections/c1/data";

int null_output()
{
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}

void dispatch(qdo_rlog_entry *e)
{
    int out = null_output();
    if (e->user_msg != nullptr) {
        if (update_rlog_entry_from_graceperiod_entry(e, out, kData) != 0)
            generate_alog_entry_from_externalaudit_entry(e, out);
        else
            generate_clog_entry_from_rlog_entry(e, out);
        return;
    }
    if (e->syscall == nullptr)
        return;
    if (is_auditloggable(e, kData))
        generate_alog_entry_from_las_entry(e, out);
    if (e->fname == nullptr)
        return;
    unsigned explicit_commit = 0;
    if (is_changeloggable(e, kData, 1, 600, &explicit_commit))
        generate_clog_entry_from_rlog_entry(e, out);
    if (is_deleteloggable(e, kData))
        generate_dlog_entry_from_las_entry(e, out);
}

} // namespace

// The audit-parsing library loses a block of some malformed records it cannot place in an event; the
// leak is the library's (nothing of ours owns the block) and is not what this target looks for.
extern "C" const char *__lsan_default_suppressions() { return "leak:libauparse.so"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    auparse_state_t *au = auparse_init(AUSOURCE_BUFFER, text.c_str());
    if (au == nullptr)
        return 0;
    auparse_set_escape_mode(au, AUPARSE_ESC_RAW);
    entry_caches_reset();
    while (auparse_next_event(au) > 0) {
        qdo_rlog_entry e{};
        bool ok = true;
        if (auparse_first_record(au) > 0) {
            do {
                ok = update_rlog_entry(&e, au) == 0;
            } while (ok && auparse_next_record(au) > 0);
        }
        if (ok)
            dispatch(&e);
        free_rlog_entry_members(e);
    }
    auparse_destroy(au);
    entry_caches_checkpoint(1);
    return 0;
}
