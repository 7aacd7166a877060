// The freshness file: one decimal integer that an outside party changes when the component is to update
// its configuration. warden compares it with the value it saw last and creates the file, holding -1, when
// it is missing.
#include "warden.h"

#include "mw_logging.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kInitialFreshness = -1;
constexpr mode_t kFreshnessFileMode = 0644;
// The number and what may come before it fit well within this; the rest of the file is not read.
constexpr size_t kFreshnessReadSize = 256;

// Reads the start of the file as text. false with errno set on a read error.
bool read_head(int fd, char *text, size_t size)
{
    size_t len = 0;
    while (len + 1 < size) {
        ssize_t n = read(fd, text + len, size - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        len += static_cast<size_t>(n);
    }
    text[len] = '\0';
    return true;
}

// Creates the missing file holding -1. Never through a link planted at its name: O_EXCL fails on any
// existing name, a dangling link included.
int initialize_freshness_file(char *updatefilename, int *last_value)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Initializing freshness file '%s'", WVX_STRING, updatefilename);
    int fd = open(updatefilename, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFreshnessFileMode);
    if (fd < 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6207,
               "Unable to open file '%1s' to determine collection configuration freshness. errno: %2d", WVX_STRING,
               updatefilename, WVX_INT, errno);
        return -1;
    }
    fchmod(fd, kFreshnessFileMode); // the umask does not decide who may read it
    char text[16];
    int len = snprintf(text, sizeof text, "%d", kInitialFreshness);
    ssize_t n;
    do {
        n = write(fd, text, static_cast<size_t>(len));
    } while (n < 0 && errno == EINTR);
    bool written = n == len;
    if (close(fd) != 0)
        written = false;
    if (!written) {
        MW_MSG(WVX_LEVEL_ERROR, 6229, "Unable to write freshness file '%1s' to initialize freshness to %2d",
               WVX_STRING, updatefilename, WVX_INT, kInitialFreshness);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Initialized freshness file '%s' to %d", WVX_STRING, updatefilename, WVX_INT,
             kInitialFreshness);
    *last_value = kInitialFreshness;
    return 1;
}

} // namespace

int warden_parse_freshness_value(const char *text, int *value)
{
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    const char *digits = p + ((*p == '-' || *p == '+') ? 1 : 0);
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return -1;
    errno = 0;
    long parsed = strtol(p, nullptr, 10);
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return -1;
    *value = static_cast<int>(parsed);
    return 0;
}

void init_fg(int *last_value) { *last_value = 0; }

int collection_configuration_updated(char *updatefilename, int *last_value)
{
    if (updatefilename == nullptr)
        return 0;
    int fd = open(updatefilename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return initialize_freshness_file(updatefilename, last_value);
        MW_MSG(WVX_LEVEL_ERROR, 6207,
               "Unable to open file '%1s' to determine collection configuration freshness. errno: %2d", WVX_STRING,
               updatefilename, WVX_INT, errno);
        return -1;
    }
    char text[kFreshnessReadSize];
    int value = 0;
    bool read_ok = read_head(fd, text, sizeof text);
    close(fd);
    if (!read_ok || warden_parse_freshness_value(text, &value) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6208, "Unable to parse file '%1s' to determine collection configuration freshness",
               WVX_STRING, updatefilename);
        return -1;
    }
    if (value == *last_value)
        return 0;
    *last_value = value;
    return 1;
}
