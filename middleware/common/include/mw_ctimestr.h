// Dates in messages and in the retention marks: UTC in the form YYYY-MM-DD HH:MM:SS.
#ifndef MW_CTIMESTR_H
#define MW_CTIMESTR_H

#include <time.h>

// Size of the buffer get_ctimestr writes: 19 characters and the NUL.
#define CTIMESTR_SIZE 20

// Text written for a time that cannot be shown in the form (outside the years 0 to 9999), such as the
// expiration of a document kept forever: the last time the form can show.
#define CTIMESTR_OUT_OF_RANGE "9999-12-31 23:59:59"

// Writes time_val as UTC "%F %T" into time_str (CTIMESTR_SIZE bytes), or CTIMESTR_OUT_OF_RANGE.
void get_ctimestr(time_t time_val, char *time_str);

#endif
