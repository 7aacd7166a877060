// Concurrent holds: six threads of this process and two other processes each place a hold of their own on
// each of 200 documents whose lock files collide; every document ends with all eight holds.
#include "retention.h"
#include "retention_int_xattr.h"
#include "rm_locking.h"
#include "rm_test_support.h"

#include "mw_md5.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <map>
#include <set>
#include <thread>

using namespace rmtest;

namespace {

const int kDocuments = 200;
const int kThreads = 6;
const int kProcesses = 2;
const size_t kBuckets = 20;

std::string bucket_of(const std::string &path)
{
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>(path.data()), static_cast<uint32_t>(path.size()), 1);
    char text[9];
    snprintf(text, sizeof text, "%08x", htonl(ctx.iv_aucSignature[0]));
    return std::string(text, 3);
}

// kDocuments document paths in dir that fall into kBuckets lock files, so many share one.
std::vector<std::string> colliding_paths(const std::string &dir)
{
    std::set<std::string> buckets;
    std::vector<std::string> paths;
    for (int i = 0; paths.size() < static_cast<size_t>(kDocuments); i++) {
        std::string path = dir + "/d" + std::to_string(i);
        std::string bucket = bucket_of(path);
        if (buckets.size() < kBuckets)
            buckets.insert(bucket);
        if (buckets.count(bucket) != 0)
            paths.push_back(path);
    }
    return paths;
}

// The lock files that the documents' surrogate locks take, told apart by inode: how many documents take each.
std::map<ino_t, int> lock_files_of(const std::vector<std::string> &docs)
{
    std::map<ino_t, int> users;
    for (const std::string &doc : docs) {
        int fd = procure_exclusive_access(kMount, doc.c_str());
        struct stat st;
        EXPECT_GE(fd, 0) << doc;
        if (fd >= 0 && fstat(fd, &st) == 0)
            users[st.st_ino]++;
        release_exclusive_access(fd);
        close(fd);
    }
    return users;
}

} // namespace

TEST(Concurrency, EveryHoldKept)
{
    std::string dir = test_dir("concurrent");
    std::vector<std::string> docs = colliding_paths(dir);
    for (const std::string &doc : docs)
        make_doc(dir, doc.substr(dir.size() + 1));
    // The documents really share the lock files meant: kBuckets of them, each taken by several documents.
    std::map<ino_t, int> lock_files = lock_files_of(docs);
    EXPECT_EQ(lock_files.size(), kBuckets);
    for (const auto &[inode, users] : lock_files)
        EXPECT_GE(users, 2) << "lock file inode " << inode;

    std::vector<std::future<int>> workers;
    for (int p = 0; p < kProcesses; p++) {
        workers.push_back(std::async(std::launch::async, [&docs, p] {
            std::vector<std::string> args = {"addholds", kMount, "process" + std::to_string(p)};
            args.insert(args.end(), docs.begin(), docs.end());
            return run_op(args);
        }));
    }
    for (int t = 0; t < kThreads; t++) {
        workers.push_back(std::async(std::launch::async, [&docs, t] {
            int failures = 0;
            std::string name = "thread" + std::to_string(t);
            for (const std::string &doc : docs)
                failures += addHold(kMount, doc.c_str(), name.c_str()) != 0;
            return failures;
        }));
    }
    for (auto &w : workers)
        EXPECT_EQ(w.get(), 0);

    char buffers[MAX_HOLDS][HOLD_NAME_BUF_SIZE];
    char *pool[MAX_HOLDS];
    for (int i = 0; i < MAX_HOLDS; i++)
        pool[i] = buffers[i];
    for (const std::string &doc : docs) {
        int count = 0;
        ASSERT_EQ(getHolds(doc.c_str(), pool, &count), 0);
        std::set<std::string> names(pool, pool + count);
        EXPECT_EQ(names.size(), static_cast<size_t>(kThreads + kProcesses)) << doc;
        EXPECT_EQ(dorn_state(doc).indefinite, 1) << doc;
    }
}
