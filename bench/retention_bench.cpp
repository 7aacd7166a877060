// retention_bench.cpp - commit and time-based retention of 10,000 documents on a dornfs collection
// mount, against the bare file-system work the same change needs without locks, audit events or control
// calls (removing the write bits and writing the two time attributes).
//
// Runs inside the sandbox on /vemk_collections/c1. The two alternate (bench_alternate.h), each run on
// fresh documents made before its clock starts. Prints the documents per second of each, and on the last
// line the two medians in seconds: "OURS BARE".
#include "bench_alternate.h"
#include "retention.h"
#include "rm_locking.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

int b_is_normal_ingestion = 0;

namespace {

const int kDocuments = 10000;
const char kMount[] = "/vemk_collections/c1";
const time_t kDuration = 86400;

std::vector<std::string> make_documents(const std::string &dir)
{
    std::filesystem::create_directories(dir);
    std::vector<std::string> docs;
    for (int i = 0; i < kDocuments; i++) {
        std::string path = dir + "/doc" + std::to_string(i);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, "content\n", 8) != 8)
            return {};
        close(fd);
        docs.push_back(path);
    }
    return docs;
}

// Commit and time-based retention of fresh documents in dir; the time taken, or -1 when one fails.
double ours(const std::string &dir)
{
    std::vector<std::string> docs = make_documents(dir);
    if (docs.empty())
        return -1;
    double start = bench::now();
    for (const std::string &doc : docs) {
        if (commit(kMount, doc.c_str()) != 0 || setTimeBasedRetention(kMount, doc.c_str(), kDuration, 0) != 0) {
            fprintf(stderr, "retention_bench: retention of %s failed\n", doc.c_str());
            return -1;
        }
    }
    return bench::now() - start;
}

// The bare file-system work of the same change on fresh documents in dir; the time, or -1.
double bare(const std::string &dir)
{
    std::vector<std::string> docs = make_documents(dir);
    if (docs.empty())
        return -1;
    unsigned char value[12] = {0, 0, 0, 1};
    double start = bench::now();
    for (const std::string &doc : docs) {
        if (chmod(doc.c_str(), 0444) != 0 || setxattr(doc.c_str(), "archive.RMtmepoch", value, 12, 0) != 0 ||
            setxattr(doc.c_str(), "archive.RMtmduration", value, 12, 0) != 0) {
            fprintf(stderr, "retention_bench: bare change of %s failed\n", doc.c_str());
            return -1;
        }
    }
    return bench::now() - start;
}

} // namespace

int main()
{
    std::filesystem::create_directories(std::string(SURROGATE_LOCK_DIR) + "/" + kMount);
    int round = 0;
    bench::Medians m = bench::alternate([&] { return ours(std::string(kMount) + "/bench_ours" + std::to_string(++round)); },
                                        [&] { return bare(std::string(kMount) + "/bench_bare" + std::to_string(round)); });
    if (!m.ok()) {
        fprintf(stderr, "retention_bench: a run failed\n");
        return 1;
    }
    printf("commit + time retention: %.0f documents/s (bare file-system work: %.0f documents/s)\n",
           kDocuments / m.ours, kDocuments / m.peer);
    bench::print_medians(m);
    return 0;
}
