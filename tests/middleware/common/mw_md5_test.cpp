// MD5 against the RFC 1321 vectors, piecewise feeding, block-boundary lengths, md5sum on a large file and
// the digest of a file through its descriptor.
#include "mw_md5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string hex(const KESTO_MD5_CTX &ctx) {
    char text[33];
    snprintf(text, sizeof text, "%08x%08x%08x%08x", htonl(ctx.iv_aucSignature[0]), htonl(ctx.iv_aucSignature[1]),
             htonl(ctx.iv_aucSignature[2]), htonl(ctx.iv_aucSignature[3]));
    return text;
}

std::string digest(const std::string &data) {
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>(data.data()), (uint32_t)data.size(), 1);
    return hex(ctx);
}

// What coreutils md5sum prints for a file.
std::string md5sum_of(const std::string &path) {
    std::string cmd = "md5sum '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    char out[64] = {0};
    if (p == nullptr || fread(out, 1, 32, p) != 32) out[0] = 0;
    if (p) pclose(p);
    return std::string(out, 32);
}

std::string temp_file(const std::string &data) {
    char name[] = "/tmp/mw_md5_testXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
    close(fd);
    return name;
}

} // namespace

TEST(Md5, Rfc1321Vectors) {
    const struct {
        const char *message, *expected;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) EXPECT_EQ(digest(c.message), c.expected) << '"' << c.message << '"';
}

TEST(Md5, PiecewiseFeedingThenFinishingEqualsOneCall) {
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>("a"), 1, 0);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>("bc"), 2, 0);
    md5_hash(&ctx, nullptr, 0, 1);
    EXPECT_EQ(hex(ctx), digest("abc"));
    EXPECT_EQ(ctx.iv_bIsFinalized, 1);
}

// Lengths around the padding boundary (56 bytes needs a whole extra block) and across block edges,
// fed whole and byte by byte, against md5sum.
TEST(Md5, BlockBoundaryLengthsMatchMd5sum) {
    for (size_t len : {55, 56, 63, 64, 65, 119, 120, 128}) {
        std::string data;
        for (size_t i = 0; i < len; i++) data.push_back((char)(i * 37 + 11));
        std::string path = temp_file(data);
        std::string expected = md5sum_of(path);
        unlink(path.c_str());
        EXPECT_EQ(digest(data), expected) << len;

        KESTO_MD5_CTX ctx;
        md5_init(&ctx);
        for (char ch : data) md5_hash(&ctx, reinterpret_cast<const uint8_t *>(&ch), 1, 0);
        md5_hash(&ctx, nullptr, 0, 1);
        EXPECT_EQ(hex(ctx), expected) << len << " byte by byte";
    }
}

// A 100 MiB file digested in 65536-byte reads, as the checksum code reads documents.
TEST(Md5, LargeFileInChunksMatchesMd5sum) {
    std::string data(100u << 20, '\0');
    uint32_t x = 12345;
    for (char &ch : data) ch = (char)((x = x * 1103515245u + 12345u) >> 24);
    std::string path = temp_file(data);
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    for (size_t off = 0; off < data.size(); off += 65536)
        md5_hash(&ctx, reinterpret_cast<const uint8_t *>(data.data() + off), 65536, 0);
    md5_hash(&ctx, nullptr, 0, 1);
    EXPECT_EQ(hex(ctx), md5sum_of(path));
    unlink(path.c_str());
}

// A file's digest through its descriptor: pieces that end mid-block and a short last read give
// md5sum's digest; a descriptor that cannot be read gives -1.
TEST(Md5, DigestOfDescriptorMatchesMd5sum) {
    std::string data(2 * MW_MD5_READ_SIZE + 77, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 131 + (i >> 9));
    std::string path = temp_file(data);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint32_t words[4];
    ASSERT_EQ(md5_digest_fd(fd, words), 0);
    close(fd);
    char text[33];
    snprintf(text, sizeof text, "%08x%08x%08x%08x", htonl(words[0]), htonl(words[1]), htonl(words[2]),
             htonl(words[3]));
    EXPECT_EQ(text, md5sum_of(path));
    unlink(path.c_str());

    int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    EXPECT_EQ(md5_digest_fd(dir, words), -1);
    close(dir);
}
