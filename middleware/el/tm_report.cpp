// trailmaker's messages for the operator: the message log and standard error.
#include "tm_report.h"

#include "mw_logging.h"

#include <cstdio>
#include <string>

namespace {

// text with "%1s", "%2s" and "%3s" replaced by their parameters.
std::string filled(const char *text, const char *const params[3])
{
    std::string out;
    for (const char *p = text; *p != '\0'; p++) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '3' && p[2] == 's') {
            out += params[p[1] - '1'];
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

void tm_report(int level, int number, const char *text, const char *p1, const char *p2, const char *p3)
{
    const char *const params[3] = {p1 != nullptr ? p1 : "", p2 != nullptr ? p2 : "", p3 != nullptr ? p3 : ""};
    MW_MSG(level, number, text, WVX_STRING, params[0], WVX_STRING, params[1], WVX_STRING, params[2]);
    try {
        fprintf(stderr, "trailmaker: %s\n", filled(text, params).c_str());
    } catch (...) {
        fprintf(stderr, "trailmaker: message %d\n", number);
    }
}
