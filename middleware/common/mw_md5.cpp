/*
 * mw_md5.cpp - MD5 (RFC 1321) over a caller-owned context.
 *
 * Whole 64-byte blocks are processed straight from the caller's buffer; only a trailing partial block
 * is copied into the context. No allocation.
 */
#include "mw_md5.h"

#include <string.h>

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
constexpr size_t kBlockSize = 64;
constexpr size_t kLengthOffset = 56; /* where the 64-bit bit count goes in the last block */

/* The sine-derived constants of the 64 steps. */
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* The four kinds of step. MD5 is bound by the chain of dependencies through the freshly computed b:
 * each step adds the message word, the constant and whatever part of its round function does not
 * depend on b to a first, off that chain, so that only one or two operations wait for b. */
struct StepF { /* F = d ^ (b & (c ^ d)) */
    static uint32_t apart(uint32_t a, uint32_t, uint32_t) { return a; }
    static uint32_t withB(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
};
struct StepG { /* G = (b & d) | (c & ~d), whose two halves never overlap, so | is + */
    static uint32_t apart(uint32_t a, uint32_t c, uint32_t d) { return a + (c & ~d); }
    static uint32_t withB(uint32_t b, uint32_t, uint32_t d) { return b & d; }
};
struct StepH { /* H = b ^ c ^ d */
    static uint32_t apart(uint32_t a, uint32_t, uint32_t) { return a; }
    static uint32_t withB(uint32_t b, uint32_t c, uint32_t d) { return b ^ (c ^ d); }
};
struct StepI { /* I = c ^ (b | ~d) */
    static uint32_t apart(uint32_t a, uint32_t, uint32_t) { return a; }
    static uint32_t withB(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }
};

/* The empty asm makes the off-chain sum opaque, so the compiler cannot reassociate its additions back
 * into the ones that wait for b: clang does, and the chain then grows by two additions a step. */
template <class Step, int S>
inline void step(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t k) {
    a = Step::apart(a + word + k, c, d);
    asm("" : "+r"(a));
    a = b + rotl(a + Step::withB(b, c, d), S);
}

/* One round of 16 steps. Word k of step i is (first + stride * i) mod 16; the shifts repeat every four
 * steps. The loop has a constant trip count, so the compiler unrolls it and keeps the state in registers;
 * the words are read straight from the block. */
template <class Step, int S0, int S1, int S2, int S3>
inline void round16(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, const uint8_t *block, const uint32_t *k,
                    unsigned first, unsigned stride) {
    for (unsigned i = 0; i < 16; i += 4) {
        step<Step, S0>(a, b, c, d, load_le32(block + 4 * ((first + stride * i) & 15)), k[i]);
        step<Step, S1>(d, a, b, c, load_le32(block + 4 * ((first + stride * (i + 1)) & 15)), k[i + 1]);
        step<Step, S2>(c, d, a, b, load_le32(block + 4 * ((first + stride * (i + 2)) & 15)), k[i + 2]);
        step<Step, S3>(b, c, d, a, load_le32(block + 4 * ((first + stride * (i + 3)) & 15)), k[i + 3]);
    }
}

void transform(uint32_t state[4], const uint8_t *block) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    round16<StepF, 7, 12, 17, 22>(a, b, c, d, block, kSine, 0, 1);
    round16<StepG, 5, 9, 14, 20>(a, b, c, d, block, kSine + 16, 1, 5);
    round16<StepH, 4, 11, 16, 23>(a, b, c, d, block, kSine + 32, 5, 3);
    round16<StepI, 6, 10, 15, 21>(a, b, c, d, block, kSine + 48, 0, 7);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void feed(KESTO_MD5_CTX *ctx, const uint8_t *buffer, size_t len) {
    size_t pending = (size_t)((ctx->iv_w64NumOfBits >> 3) % kBlockSize);
    ctx->iv_w64NumOfBits += (uint64_t)len << 3;
    if (pending != 0) {
        size_t take = kBlockSize - pending;
        if (take > len) take = len;
        memcpy(ctx->iv_aw8InputBuffer + pending, buffer, take);
        buffer += take;
        len -= take;
        if (pending + take < kBlockSize) return;
        transform(ctx->iv_aw32State, ctx->iv_aw8InputBuffer);
    }
    for (; len >= kBlockSize; buffer += kBlockSize, len -= kBlockSize)
        transform(ctx->iv_aw32State, buffer);
    memcpy(ctx->iv_aw8InputBuffer, buffer, len);
}

void finish(KESTO_MD5_CTX *ctx) {
    uint64_t bits = ctx->iv_w64NumOfBits;
    size_t pending = (size_t)((bits >> 3) % kBlockSize);
    /* 1 to 64 bytes of padding bring the length to 56 modulo 64. */
    size_t padding = pending < kLengthOffset ? kLengthOffset - pending : kBlockSize + kLengthOffset - pending;
    uint8_t pad[kBlockSize] = {0x80};
    feed(ctx, pad, padding);
    uint8_t length[8];
    for (int i = 0; i < 8; i++) length[i] = (uint8_t)(bits >> (8 * i));
    feed(ctx, length, sizeof length);
    memcpy(ctx->iv_aucSignature, ctx->iv_aw32State, sizeof ctx->iv_aucSignature);
    ctx->iv_bIsFinalized = 1;
}

} // namespace

void md5_init(KESTO_MD5_CTX *ctx) {
    ctx->iv_w64NumOfBits = 0;
    memcpy(ctx->iv_aw32State, kInitialState, sizeof kInitialState);
    memset(ctx->iv_aw8InputBuffer, 0, sizeof ctx->iv_aw8InputBuffer);
}

void md5_hash(KESTO_MD5_CTX *ctx, const uint8_t *buffer, uint32_t len, int bFinalize) {
    if (len != 0) feed(ctx, buffer, len);
    if (bFinalize) finish(ctx);
}
