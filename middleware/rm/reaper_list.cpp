// Reading the expiry list: one escaped document path per line, each ended by a newline.
//
// A line is read byte by byte into a buffer of the longest path, so a line of any length costs no more
// memory: beyond that length the rest of the line is skipped. A line that holds a NUL byte could never be
// deleted as written (the shorter path before the NUL would be), so it ends the list like a line without
// its newline.
#include "reaper.h"

#include "cmlog.h"
#include "mw_logging.h"

#include <cstdlib>
#include <cstring>

expiry_line_status read_expiry_line(FILE *list, char *path)
{
    size_t len = 0;
    bool has_nul = false;
    int c;
    while ((c = getc_unlocked(list)) != EOF && c != '\n') {
        if (len < REAPER_MAX_PATH)
            path[len] = static_cast<char>(c);
        has_nul = has_nul || c == '\0';
        len++;
    }
    path[len < REAPER_MAX_PATH ? len : REAPER_MAX_PATH] = '\0';
    if (c == EOF && ferror(list))
        return EXPIRY_LINE_ERROR;
    if (c == EOF && len == 0)
        return EXPIRY_LINE_EOF;
    if (len > REAPER_MAX_PATH)
        return EXPIRY_LINE_TOO_LONG;
    if (c == EOF || has_nul)
        return EXPIRY_LINE_NO_NEWLINE;
    return EXPIRY_LINE_OK;
}

void unescape(char *string)
{
    if (strchr(string, '\\') == nullptr)
        return;
    // The trace shows the path as the list gives it (as far as it is unchanged, should no copy be made).
    char *copy = strdup(string);
    const char *given = copy != nullptr ? copy : string;
    char *out = string;
    for (const char *in = string; *in != '\0'; in++) {
        if (in[0] == '\\' && in[1] == '\\') {
            *out++ = '\\';
            in++;
        } else if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\n';
            in++;
        } else if (in[0] == '\\' && in[1] != '\0') {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unknown escape character in string '%s'.\n", WVX_STRING, given);
            *out++ = *in++;
            *out++ = *in;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    free(copy);
}
