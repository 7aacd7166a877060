// Writing a whole buffer to a descriptor, as the balancer's files need. Thread-safe.
#ifndef WM_IO_H
#define WM_IO_H

#include <cstddef>

// Writes all len bytes of data at the file offset, going on after a signal or a partial write. Returns
// false when a write fails or makes no progress.
bool wm_write_all(int fd, const char *data, size_t len);

#endif
