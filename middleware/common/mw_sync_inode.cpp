// Flushing one regular file to disk.
#include "mw_sync_inode.h"

#include "mw_logging.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int sync_inode(const char *filename)
{
    int fd;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    do {
        fd = open(filename, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to open '%s' for inode flush\n", WVX_STRING, filename);
        return -1;
    }
    struct stat st;
    int rc = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) == 0 ? 0 : -1;
    if (rc != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to flush inode for '%s'\n", WVX_STRING, filename);
    close(fd);
    return rc;
}
