// attrdump: prints the metafile of one document on standard output, without a mounted file system and
// without logs. Standard output carries only the metafile; every error line goes to standard error.
#include "QDOMetaFileParser.h"
#include "metafile_generator.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

int b_is_normal_ingestion = 0;

namespace {

constexpr size_t kBufferSize = 262144;
char col_mnt[1024];

// The generator variant without a file-system request: no caller, no level refresh, no entry trace.
int attrfs_build_mf(char *buf, size_t buf_size, struct stat *statbuf_in_out, const char *path)
{
    return mf_generate_metafile(col_mnt, buf, buf_size, statbuf_in_out, path);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "Usage: %s collection_mount full_path_to_file\n", argv[0]);
        return -1;
    }
    snprintf(col_mnt, sizeof col_mnt, "%s", argv[1]);
    struct stat st;
    if (lstat(col_mnt, &st) != 0) {
        fprintf(stderr, "Collection Mount error: errno from lstat()=[%s].\n", strerror(errno));
        return -1;
    }
    InitializeMetaParser();
    if (lstat(argv[2], &st) != 0) {
        fprintf(stderr, "Unable to stat target file '%s' error=[%s].\n", argv[2], strerror(errno));
        return -1;
    }
    std::unique_ptr<char[]> buf(new char[kBufferSize]());
    int rc = attrfs_build_mf(buf.get(), kBufferSize, &st, argv[2]);
    ReleaseMap();
    if (rc != 0) {
        fprintf(stderr, "Error building meta file for '%s'\n", argv[2]);
        return -1;
    }
    fputs(buf.get(), stdout);
    return fflush(stdout) == 0 ? 0 : -1;
}
