// The checks that a written user value or event value must pass before it is applied.
#include "mf_field_helpers.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool is_integer(const char *value)
{
    char *end = nullptr;
    errno = 0;
    // strtol skips leading blanks, so " 12" passes, but any trailing text ("12a") or an empty
    // value leaves end short of the terminator and fails.
    long n = strtol(value, &end, 10);
    if (end == value || *end != '\0')
        return false;
    // An out-of-range value is clamped to LONG_MAX or LONG_MIN with ERANGE, so
    // "99999999999999999999" is refused.
    if ((n == LONG_MAX || n == LONG_MIN) && errno == ERANGE)
        return false;
    return errno == 0;
}

bool is_double(const char *value)
{
    // Unsigned not-a-number and infinity names are refused; signed forms pass, as strtod reads them.
    if (strcasecmp(value, "NAN") == 0 || strcasecmp(value, "INF") == 0 || strcasecmp(value, "INFINITY") == 0)
        return false;
    char *end = nullptr;
    errno = 0;
    // ERANGE also marks overflow such as "1e999", and underflow may set it too; either case is
    // refused.
    strtod(value, &end);
    return end != value && *end == '\0' && errno == 0;
}

} // namespace

int valid_without_millis(char *rest) { return strcmp(rest, "Z") == 0; }

int valid_with_millis(char *rest)
{
    return strlen(rest) == 5 && rest[0] == '.' && isdigit(static_cast<unsigned char>(rest[1])) &&
           isdigit(static_cast<unsigned char>(rest[2])) && isdigit(static_cast<unsigned char>(rest[3])) &&
           rest[4] == 'Z';
}

int is_valid_iso8601_datetime(char *text)
{
    struct tm tm = {};
    // %FT%T reads date and time and points past them; only "Z" or ".dddZ" (as ".123Z") may follow,
    // so numeric offsets or other fractions are refused.
    char *rest = strptime(text, "%FT%T", &tm);
    if (rest == nullptr)
        return 0;
    return valid_without_millis(rest) || valid_with_millis(rest);
}

int isNumeric(const char *text)
{
    if (text == nullptr)
        return 0;
    // strspn counts leading digits and blanks; the text is numeric when that count reaches the
    // terminator, so "" and "1 2" give 1 and "-1" gives 0.
    return text[strspn(text, "0123456789 \t\n\r")] == '\0';
}

// Checks go in order: no type or "string" accept anything, even empty; other types refuse an empty
// value; type names match in any case, but booleans must be exactly lowercase "true" or "false";
// unknown types pass.
int enforce_types(FIELD *field)
{
    if (field->type == nullptr)
        return 0;
    const char *value = field->value != nullptr ? field->value : "";
    if (strcasecmp(field->type, "string") == 0)
        return 0;
    if (*value == '\0')
        return -1;
    if (strcasecmp(field->type, "boolean") == 0)
        return strcmp(value, "true") == 0 || strcmp(value, "false") == 0 ? 0 : -1;
    if (strcasecmp(field->type, "integer") == 0)
        return is_integer(value) ? 0 : -1;
    if (strcasecmp(field->type, "double") == 0)
        return is_double(value) ? 0 : -1;
    if (strcasecmp(field->type, "datetime") == 0)
        return is_valid_iso8601_datetime(const_cast<char *>(value)) ? 0 : -1;
    return 0;
}
