// Fuzz target of tally's list reader and line parser: any bytes as a policy list. Every filed path must
// begin with a slash and end with its newline, no path holds a NUL byte, and a type's bytes must add up.
#include "tally.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = memfd_create("policy-list", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    tally_buffer_set set;
    alloc_buffers(&set);
    if (read_input(path.c_str(), &set) == 0) {
        for (size_t i = 0; i < set.count; i++) {
            const tally_buffer &b = set.buffers[i];
            size_t used = b.size - b.free;
            if (b.write_pos != b.data + used || used == 0 || b.data[0] != '/' || b.data[used - 1] != '\n' ||
                memchr(b.data, '\0', used) != nullptr || strcmp(b.name, "Other") == 0)
                abort();
        }
    }
    free_buffers(&set);
    close(fd);
    return 0;
}
