// Dates of messages and retention marks, including times the form cannot show.
#include "mw_ctimestr.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CtimeStr, Form)
{
    const struct {
        time_t time;
        const char *want;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {1797241258, "2026-12-14 09:40:58"},
        {253402300799, "9999-12-31 23:59:59"},
        {253402300800, CTIMESTR_OUT_OF_RANGE},         // year 10000
        {9223372036854775807LL, CTIMESTR_OUT_OF_RANGE}, // kept forever
        {-62167219201LL, CTIMESTR_OUT_OF_RANGE},        // before year 0
    };
    for (const auto &c : cases) {
        char text[CTIMESTR_SIZE + 8];
        memset(text, 'x', sizeof text);
        get_ctimestr(c.time, text);
        EXPECT_STREQ(text, c.want) << c.time;
        EXPECT_EQ(text[CTIMESTR_SIZE], 'x') << c.time;
    }
}
