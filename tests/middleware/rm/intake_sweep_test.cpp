// Two policy sweeps, each split into four intake runs, over the same documents while clients of attrfs
// put a hold on each: every document ends committed, retained and held, its ingestion mark "0", and
// nothing deadlocks.
#include "../mf/attrfs_fixture.h"
#include "intake_test_support.h"
#include "retention.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using attrfs_test::via;
using attrfs_test::write_metafile;
using namespace intake_test;

bool held(const std::string &doc)
{
    char **pool = alloc_hold_pool(8, doc.c_str());
    int count = 0;
    bool found = false;
    if (pool != nullptr && getHolds(doc.c_str(), pool, &count) == 0)
        for (int i = 0; i < count; ++i)
            found = found || std::string(pool[i]) == "legal";
    free_hold_pool(pool, 8);
    return found;
}

// Puts the hold through the document's metafile; a write that raced with a change of the system fields
// is refused, and is made again from the metafile as it is now.
bool put_hold(const std::string &doc)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string text = read_file(via(doc));
        size_t end = text.rfind("\n</fields>\n");
        if (end != std::string::npos &&
            write_metafile(via(doc), text.substr(0, end) + "<_EVENT_hold_>legal</_EVENT_hold_>\n" +
                                         text.substr(end)) == 0 &&
            held(doc))
            return true;
        usleep(20000);
    }
    return false;
}

pid_t start(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

int wait_status(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class IntakeSweeps : public attrfs_test::AttrfsMount {};

TEST_F(IntakeSweeps, ConcurrentSweepsAndHoldsThroughAttrfs)
{
    const std::string dir = fresh_dir("concurrent");
    std::vector<std::string> docs;
    for (int i = 0; i < 200; ++i)
        docs.push_back(make_doc(dir, "doc" + std::to_string(i), "text " + std::to_string(i)));
    std::vector<pid_t> sweeps;
    for (const char *list : {"/tmp/sweep-a", "/tmp/sweep-b"})
        sweeps.push_back(start({kSweep, dir, "--program", kIntake, "--show", "-r 3600", "--opts",
                                "-o " + kCol + " -a 1 -i 0", "--list", list, "--split", "4"}));
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (size_t i = static_cast<size_t>(c); i < docs.size(); i += 4)
                if (!put_hold(docs[i]))
                    ++failed;
        });
    for (std::thread &t : clients)
        t.join();
    for (pid_t pid : sweeps)
        EXPECT_EQ(wait_status(pid), 0);
    EXPECT_EQ(failed.load(), 0);
    for (const std::string &doc : docs) {
        SCOPED_TRACE(doc);
        rmtest::DornState state = rmtest::dorn_state(doc);
        EXPECT_EQ(state.immutable, 1);
        EXPECT_EQ(state.indefinite, 1);
        EXPECT_TRUE(held(doc));
        EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "0");
        time_t duration = 0, epoch = 0;
        EXPECT_EQ(getTimeBasedRetentionXattrs(doc.c_str(), &duration, &epoch), 0);
        EXPECT_EQ(duration, 3600);
    }
}

} // namespace
