// Fuzz target of reaper's list reader and unescaping: any bytes as an expiry list. Every line must come
// back NUL-terminated within the path buffer, and unescaping may only shorten it.
#include "reaper.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *list = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (list == nullptr)
        return 0;
    char *path = static_cast<char *>(malloc(REAPER_MAX_PATH + 1));
    for (;;) {
        expiry_line_status status = read_expiry_line(list, path);
        if (status == EXPIRY_LINE_EOF || status == EXPIRY_LINE_ERROR || status == EXPIRY_LINE_NO_NEWLINE)
            break;
        size_t before = strnlen(path, REAPER_MAX_PATH + 1);
        if (before > REAPER_MAX_PATH)
            abort();
        if (status == EXPIRY_LINE_OK) {
            unescape(path);
            if (strlen(path) > before)
                abort();
        }
    }
    free(path);
    fclose(list);
    return 0;
}
