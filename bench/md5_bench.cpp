// md5_bench.cpp - the middleware's MD5 digest of a 1 GiB file against coreutils md5sum on the same file.
//
// The file lives on a disk file system (/var/tmp) and is read once to warm the page cache; ours reads it
// as the checksum does (md5_digest_fd). The digest alone is measured apart from the reading: ours over
// the same 1 GiB already in memory, against md5sum on the file ("ratio digest"). The ways alternate, and
// the last line holds the medians of the whole file's digest in seconds: "OURS MD5SUM".
#include "bench_alternate.h"
#include "mw_md5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

extern char **environ;

namespace {

const size_t kFileSize = 1UL << 30;
const size_t kPiece = 65536;

bool make_file(int fd)
{
    std::vector<uint8_t> piece(kPiece);
    uint32_t x = 2463534242u;
    for (size_t done = 0; done < kFileSize; done += kPiece) {
        for (uint8_t &b : piece) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        if (write(fd, piece.data(), kPiece) != static_cast<ssize_t>(kPiece))
            return false;
    }
    return true;
}

std::string text_of(const uint32_t words[4])
{
    char text[33];
    snprintf(text, sizeof text, "%08x%08x%08x%08x", htonl(words[0]), htonl(words[1]), htonl(words[2]),
             htonl(words[3]));
    return text;
}

std::string ours(const char *path)
{
    int fd = open(path, O_RDONLY);
    uint32_t words[4];
    bool ok = fd >= 0 && md5_digest_fd(fd, words) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? text_of(words) : "";
}

// The digest of data already in memory, fed as the file's reads feed it.
std::string ours_in_memory(const std::vector<uint8_t> &data)
{
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    for (size_t done = 0; done < data.size(); done += MW_MD5_READ_SIZE) {
        size_t piece = std::min<size_t>(MW_MD5_READ_SIZE, data.size() - done);
        md5_hash(&ctx, data.data() + done, static_cast<uint32_t>(piece), 0);
    }
    md5_hash(&ctx, nullptr, 0, 1);
    return text_of(ctx.iv_aucSignature);
}

// Runs md5sum on path with its output into a pipe; returns the digest it printed.
std::string peer(const char *path)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    char *argv[] = {const_cast<char *>("md5sum"), const_cast<char *>(path), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    char out[33] = {};
    if (rc == 0 && read(pipefd[0], out, 32) != 32)
        out[0] = '\0';
    close(pipefd[0]);
    if (rc == 0)
        waitpid(pid, nullptr, 0);
    return out;
}

} // namespace

int main()
{
    char path[] = "/var/tmp/vemk-md5-bench.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || !make_file(fd)) {
        fprintf(stderr, "md5_bench: cannot write %s\n", path);
        if (fd >= 0)
            unlink(path);
        return 1;
    }
    std::vector<uint8_t> data(kFileSize);
    bool read_back = pread(fd, data.data(), kFileSize, 0) == static_cast<ssize_t>(kFileSize);
    close(fd);
    std::string want = peer(path); // also warms the page cache
    bool same = read_back;
    std::vector<double> m = bench::alternate_all({bench::timed([&] { same = ours(path) == want && same; }),
                                                  bench::timed([&] { same = peer(path) == want && same; }),
                                                  bench::timed([&] { same = ours_in_memory(data) == want && same; })});
    unlink(path);
    if (!same || want.size() != 32) {
        fprintf(stderr, "md5_bench: digests differ from md5sum\n");
        return 1;
    }
    printf("md5 of 1 GiB: ours %.3f s (the digest in memory %.3f s), md5sum %.3f s\n", m[0], m[2], m[1]);
    bench::print_ratio("digest", m[2], m[1]);
    bench::print_medians({m[0], m[1]});
    return 0;
}
