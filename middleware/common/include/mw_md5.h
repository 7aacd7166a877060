/*
 * mw_md5.h - the middleware's one MD5 digest.
 *
 * Used for document checksums, the bucket of a document's surrogate lock, the names of metafile staging
 * files and the keys of index-list entries. The context belongs to the caller (usually on its stack);
 * the functions keep no other state and are safe to call from any thread on distinct contexts.
 */
#ifndef MW_MD5_H
#define MW_MD5_H

#include <stdint.h>

typedef struct KESTO_MD5_CTX {
    uint32_t iv_aw32State[4];      /* running state A, B, C, D */
    uint64_t iv_w64NumOfBits;      /* message length so far, in bits */
    uint8_t  iv_aw8InputBuffer[64]; /* bytes of the current incomplete block */
    uint8_t  iv_bIsFinalized;      /* 1 once the digest is finished; informational */
    uint32_t iv_aucSignature[4];   /* the digest: the state words after finishing */
} KESTO_MD5_CTX;

/* Starts a digest: zero bit count, initial state, cleared input buffer. Leaves iv_bIsFinalized alone. */
void md5_init(KESTO_MD5_CTX *ctx);

/* Feeds len bytes (none when len is 0); when bFinalize is non-zero, pads, appends the bit count and
 * stores the digest in iv_aucSignature. */
void md5_hash(KESTO_MD5_CTX *ctx, const uint8_t *buffer, uint32_t len, int bFinalize);

/* Digests what fd holds from its current offset to its end, read sequentially (and so advised) in
 * MW_MD5_READ_SIZE pieces through one buffer, and stores the four digest words. 0, or -1 when a read
 * fails or the buffer cannot be had (errno tells which). */
#define MW_MD5_READ_SIZE (256 * 1024)
int md5_digest_fd(int fd, uint32_t digest[4]);

#endif
