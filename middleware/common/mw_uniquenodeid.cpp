// Obtains the node's unique id from the sibling tool emit_member_tag.
#include "mw_uniquenodeid.h"

#include "mw_externalcmd_helper.h"
#include "mw_paths.h"

#include <memory>
#include <new>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Copies the words of text into out (out_size bytes), separated by single blanks.
void join_words(const char *text, char *out, int out_size)
{
    int n = 0;
    for (const char *p = text; *p != '\0';) {
        while (is_blank(*p))
            p++;
        if (*p == '\0')
            break;
        if (n > 0 && n < out_size - 1)
            out[n++] = ' ';
        while (*p != '\0' && !is_blank(*p)) {
            if (n < out_size - 1)
                out[n++] = *p;
            p++;
        }
    }
    out[n] = '\0';
}

} // namespace

int get_uniquenodeid(char *uniqueid, int uniqueid_size)
{
    if (uniqueid == nullptr || uniqueid_size <= 0)
        return 0;
    uniqueid[0] = '\0';
    // Joining words only shortens the text, so the tool's output is read into a buffer of the same size.
    std::unique_ptr<char[]> raw(new (std::nothrow) char[static_cast<size_t>(uniqueid_size)]);
    if (!raw)
        return 0;
    char *const argv[] = {const_cast<char *>(MW_EMIT_MEMBER_TAG_TOOL), nullptr};
    mw_run_pipe_cmd(argv, raw.get(), uniqueid_size);
    join_words(raw.get(), uniqueid, uniqueid_size);
    return 0;
}
