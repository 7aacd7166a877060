// Obtains the node's unique id from the sibling tool emit_member_tag, and the words of the other node-identity tools.
#include "mw_uniquenodeid.h"

#include "mw_externalcmd_helper.h"
#include "mw_paths.h"

#include <cstdio>

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// Copies the words that output prints into out (out_size bytes), separated by single blanks, and stops
// once out is full. The words are joined before the cut, so blanks between them never take the place
// of the id's own characters. NUL bytes are dropped, as the shell drops them from a command's output.
void join_words(FILE *output, char *out, int out_size)
{
    const int limit = out_size - 1;
    int n = 0;
    bool blank_pending = false;
    int c;
    while (n < limit && (c = getc(output)) != EOF) {
        if (c == '\0')
            continue;
        if (is_blank(c)) {
            blank_pending = n > 0;
            continue;
        }
        if (blank_pending) {
            out[n++] = ' ';
            blank_pending = false;
            if (n == limit)
                break;
        }
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
}

} // namespace

int mw_read_tool_words(const char *tool, char *out, int out_size)
{
    if (out == nullptr || out_size <= 0)
        return MW_CMD_NOT_RUN;
    out[0] = '\0';
    char *const argv[] = {const_cast<char *>(tool), nullptr};
    pid_t pid;
    FILE *output = mw_open_cmd_output(argv, &pid);
    if (output == nullptr)
        return MW_CMD_NOT_RUN;
    join_words(output, out, out_size);
    mw_close_cmd_output(output, pid);
    return 0;
}

int get_uniquenodeid(char *uniqueid, int uniqueid_size)
{
    mw_read_tool_words(MW_EMIT_MEMBER_TAG_TOOL, uniqueid, uniqueid_size);
    return 0;
}
