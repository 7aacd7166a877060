// Whole numbers, the status time and the children list of the balancer's XML answers.
#include "wm_values.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// The Gregorian rule makes 2000 a leap year but not 1900.
bool leap_year(unsigned int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned int days_in_month(unsigned int year, unsigned int month)
{
    static const unsigned int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

} // namespace

int wm_parse_int(const char *text, int *value)
{
    char *end = nullptr;
    errno = 0;
    // errno is cleared first so that ERANGE comes from this call; the int bounds matter where long
    // is wider than int.
    long number = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return -1;
    *value = static_cast<int>(number);
    return 0;
}

int wm_parse_status_time(const char *text, time_t *when, int *parsed)
{
    unsigned int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
    int n = sscanf(text, "%04u-%02u-%02u %02u:%02u:%02u", &year, &month, &day, &hours, &minutes, &seconds);
    *parsed = n < 0 ? 0 : n;
    if (n != 6)
        return -1;
    // month is tested before days_in_month indexes its table; 60 seconds admits a leap second, and
    // 2023-02-29 fails because that February has 28 days.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hours > 23 || minutes > 59 ||
        seconds > 60)
        return -1;
    struct tm fields = {};
    fields.tm_year = static_cast<int>(year) - 1900;
    fields.tm_mon = static_cast<int>(month) - 1;
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(hours);
    fields.tm_min = static_cast<int>(minutes);
    fields.tm_sec = static_cast<int>(seconds);
    errno = 0;
    time_t converted = timegm(&fields);
    // timegm also returns -1 for one second before 1970, so only a set errno marks a failure.
    if (converted == static_cast<time_t>(-1) && errno != 0)
        return -1;
    *when = converted;
    return 0;
}

std::vector<std::string> wm_split_children(const std::string &answer)
{
    std::vector<std::string> names;
    size_t begin = 0;
    while (begin < answer.size()) {
        size_t end = answer.find('\n', begin);
        if (end == std::string::npos)
            end = answer.size();
        // Empty pieces between adjacent newlines are skipped, so "a\n\nb\n" gives a and b.
        if (end > begin)
            names.push_back(answer.substr(begin, end - begin));
        begin = end + 1;
    }
    return names;
}
