/*
 * mw_md5_fd.cpp - the MD5 digest of a file's content, read through a descriptor.
 *
 * The pieces are large (a few system calls per megabyte) yet small enough for the buffer to stay in the
 * processor's cache between the read that fills it and the digest that consumes it; the kernel is told
 * the file is read sequentially, so that it reads ahead generously.
 */
#include "mw_md5.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>

int md5_digest_fd(int fd, uint32_t digest[4])
{
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[MW_MD5_READ_SIZE]);
    if (!buf) {
        errno = ENOMEM;
        return -1;
    }
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); /* advice only: a pipe or odd file refuses it */
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    for (;;) {
        ssize_t n = read(fd, buf.get(), MW_MD5_READ_SIZE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        md5_hash(&ctx, buf.get(), static_cast<uint32_t>(n), 0);
    }
    md5_hash(&ctx, nullptr, 0, 1);
    memcpy(digest, ctx.iv_aucSignature, sizeof ctx.iv_aucSignature);
    return 0;
}
