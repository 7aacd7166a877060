// Appending each type's paths to its statistics file "<mount>/utility/ic/<timestamp>_<type>.scan".
//
// Several tally runs of one scan, possibly on several nodes, append to the same files: each append is made
// under the file's cluster-wide whole-file write lock, so every run's block lands whole. A block that
// cannot be written whole is cut off again under the lock, so a reader never meets a torn line.
#include "tally.h"

#include "mw_lock_ctl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char kStatisticsDir[] = "/utility/ic/";
const char kSuffix[] = ".scan";

// Writes all len bytes of data at the end of fd. Returns 0, or -1 with errno.
int write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

// Appends one buffer to its open and locked file. Returns 0, or -1 after an error line.
int append_block(int fd, const tally_buffer *buffer)
{
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        perror("Error seeking to end of output file");
        return -1;
    }
    if (write_all(fd, buffer->data, buffer->size - buffer->free) != 0) {
        int err = errno;
        // Failure to cut back leaves the part written; nothing more can be done about it here.
        (void)!ftruncate(fd, end);
        errno = err;
        perror("Error writing data buffer to output file");
        return -1;
    }
    return 0;
}

// Appends one buffer to its statistics file under the file's lock. Returns 0, or -1 after an error line.
int write_buffer(const tally_buffer *buffer, const char *mount, const char *timestamp)
{
    char filename[TALLY_MAX_FILENAME + 1];
    int fd = -1;
    if (build_output_filename(filename, mount, timestamp, buffer->name) == 0)
        fd = init_lockfile(filename);
    if (fd < 0 || get_lock(fd) != 0) {
        perror("Error acquiring lock on file");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int result = append_block(fd, buffer);
    if (result == 0 && release_lock(fd) != 0) {
        perror("Error releasing lock on file");
        result = -1;
    }
    if (close(fd) != 0 && result == 0)
        perror("Error closing output file");
    return result;
}

} // namespace

int build_output_filename(char *filename, const char *mount, const char *timestamp, const char *type)
{
    memset(filename, 0, TALLY_MAX_FILENAME + 1);
    // A slash would take the file out of the statistics directory.
    if (strchr(timestamp, '/') != nullptr || strchr(type, '/') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    int n = snprintf(filename, TALLY_MAX_FILENAME + 1, "%s%s%s_%s%s", mount, kStatisticsDir, timestamp, type, kSuffix);
    if (n < 0 || n > TALLY_MAX_FILENAME) {
        memset(filename, 0, TALLY_MAX_FILENAME + 1);
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

int write_output(const tally_buffer_set *set, const char *mount, const char *timestamp)
{
    for (size_t i = 0; i < set->count; i++) {
        if (write_buffer(&set->buffers[i], mount, timestamp) != 0)
            return -1;
    }
    return 0;
}
