// UTC date text for messages and retention marks.
#include "mw_ctimestr.h"

#include <cstring>

void get_ctimestr(time_t time_val, char *time_str)
{
    struct tm tm;
    // Years beyond four digits would not fit the 20-byte form; the largest time (kept forever) is one.
    if (gmtime_r(&time_val, &tm) == nullptr || tm.tm_year < -1900 || tm.tm_year > 9999 - 1900 ||
        strftime(time_str, CTIMESTR_SIZE, "%F %T", &tm) != CTIMESTR_SIZE - 1) {
        memcpy(time_str, CTIMESTR_OUT_OF_RANGE, CTIMESTR_SIZE);
    }
}
