// Fuzz target for the conversions of the balancer's XML answers: the whole numbers, the six-number start
// time and the children list. The first byte picks the conversion, the rest is the text.
#include "wm_values.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        int value = 0;
        if (wm_parse_int(text.c_str(), &value) == 0) {
            // An accepted number reads back to itself.
            char *end = nullptr;
            if (strtol(text.c_str(), &end, 10) != value || *end != '\0')
                abort();
        }
        break;
    }
    case 1: {
        time_t when = 0;
        int parsed = -1;
        int rc = wm_parse_status_time(text.c_str(), &when, &parsed);
        if (parsed < 0 || parsed > 6 || (rc == 0 && parsed != 6))
            abort();
        if (rc == 0) {
            // An accepted time is a real calendar moment: it prints back to the same fields.
            struct tm utc;
            if (gmtime_r(&when, &utc) == nullptr)
                abort();
            unsigned int y, mo, d, h, mi, s;
            if (sscanf(text.c_str(), "%04u-%02u-%02u %02u:%02u:%02u", &y, &mo, &d, &h, &mi, &s) != 6)
                abort();
            if (s < 60 && (utc.tm_mday != static_cast<int>(d) || utc.tm_hour != static_cast<int>(h) ||
                           utc.tm_min != static_cast<int>(mi) || utc.tm_sec != static_cast<int>(s)))
                abort();
        }
        break;
    }
    default:
        for (const std::string &name : wm_split_children(text))
            if (name.empty() || name.find('\n') != std::string::npos)
                abort();
    }
    return 0;
}
