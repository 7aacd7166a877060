// Whole writes for the balancer's files.
#include "wm_io.h"

#include <cerrno>
#include <unistd.h>

bool wm_write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Advancing by n handles partial writes: with 100 bytes, a write that returns 60 leaves
        // the next call to send the remaining 40.
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}
