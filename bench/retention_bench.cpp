// retention_bench.cpp - commit and time-based retention of 10,000 documents on a dornfs collection
// mount, against the bare file-system work the same change needs without locks, audit events or control
// calls (removing the write bits and writing the two time attributes).
//
// Runs inside the sandbox on /vemk_collections/c1. Prints the documents per second of ours, and on the
// last line the two times in seconds: "OURS BARE".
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

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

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

} // namespace

int main()
{
    std::filesystem::create_directories(std::string(SURROGATE_LOCK_DIR) + "/" + kMount);
    std::vector<std::string> ours_docs = make_documents(std::string(kMount) + "/bench_ours");
    std::vector<std::string> bare_docs = make_documents(std::string(kMount) + "/bench_bare");
    if (ours_docs.empty() || bare_docs.empty()) {
        fprintf(stderr, "retention_bench: cannot create the documents\n");
        return 1;
    }

    double t0 = now();
    for (const std::string &doc : ours_docs) {
        if (commit(kMount, doc.c_str()) != 0 || setTimeBasedRetention(kMount, doc.c_str(), kDuration, 0) != 0) {
            fprintf(stderr, "retention_bench: retention of %s failed\n", doc.c_str());
            return 1;
        }
    }
    double t1 = now();
    unsigned char value[12] = {0, 0, 0, 1};
    for (const std::string &doc : bare_docs) {
        if (chmod(doc.c_str(), 0444) != 0 || setxattr(doc.c_str(), "archive.RMtmepoch", value, 12, 0) != 0 ||
            setxattr(doc.c_str(), "archive.RMtmduration", value, 12, 0) != 0) {
            fprintf(stderr, "retention_bench: bare change of %s failed\n", doc.c_str());
            return 1;
        }
    }
    double t2 = now();
    printf("commit + time retention: %.0f documents/s (bare file-system work: %.0f documents/s)\n",
           kDocuments / (t1 - t0), kDocuments / (t2 - t1));
    printf("%.6f %.6f\n", t1 - t0, t2 - t1);
    return 0;
}
