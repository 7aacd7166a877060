// The balance lock between two processes that play two nodes, each with its own cluster address and host
// name, and the node description the holder leaves in the lock file.
#include "mw_paths.h"
#include "read_lock_holder.h"
#include "wm_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace wmtest;

namespace {

std::string description(const std::string &ip, const std::string &hostname)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<node>\n    <ip>" + ip + "</ip>\n    <hostname>" + hostname +
           "</hostname>\n</node>\n";
}


TEST(BalanceLock, OneNodeBalancesAtATime)
{
    Driven a(WM_LOCK_HELPER, {"VEMK_NODE_ADDR=10.20.30.40", "VEMK_NODE_FQDN=first-node-with-a-long-name.cluster.test"});
    Driven b(WM_LOCK_HELPER, {"VEMK_NODE_ADDR=10.0.0.2", "VEMK_NODE_FQDN=b.test"});
    const std::string a_text = description("10.20.30.40", "first-node-with-a-long-name.cluster.test");
    const std::string b_text = description("10.0.0.2", "b.test");

    EXPECT_EQ(a.ask("sync", "result"), "result 0\n");
    EXPECT_EQ(b.ask("sync", "result"), "result 1\n");
    EXPECT_EQ(read_file(MW_BALANCE_LOCK_FILE), a_text);
    EXPECT_EQ(a.ask("sync", "result"), "result 0\n") << "the holder gets the lock again";
    EXPECT_EQ(b.ask("sync", "result"), "result 1\n");

    EXPECT_EQ(a.ask("release", "released"), "released\n");
    EXPECT_EQ(b.ask("sync", "result"), "result 0\n");
    EXPECT_EQ(read_file(MW_BALANCE_LOCK_FILE), b_text) << "no byte of the longer description is left";
    EXPECT_EQ(a.ask("sync", "result"), "result 1\n");

    b.kill_hard();
    EXPECT_EQ(a.ask("sync", "result"), "result 0\n") << "a holder killed by SIGKILL has lost the lock";
    EXPECT_EQ(read_file(MW_BALANCE_LOCK_FILE), a_text);
}

TEST(BalanceLock, HolderWithoutAddressLeavesTheFileEmpty)
{
    const std::string tool = MW_EMIT_MEMBER_ADDR_TOOL;
    char target[4096] = {};
    ASSERT_GT(readlink(tool.c_str(), target, sizeof target - 1), 0);
    // The sandbox's program directory is its own; the installed link is replaced, never its target changed.
    ASSERT_EQ(unlink(tool.c_str()), 0);
    write_file(tool, "#!/bin/sh\necho 10.9.9.9\n");
    {
        Driven a(WM_LOCK_HELPER, {"VEMK_NODE_ADDR=10.1.1.1", "VEMK_NODE_FQDN=a.test"});
        EXPECT_EQ(a.ask("sync", "result"), "Unable to get node ip\nresult 0\n");
        EXPECT_EQ(read_file(MW_BALANCE_LOCK_FILE), "");
        EXPECT_EQ(a.ask("release", "released"), "released\n");
    }
    ASSERT_EQ(unlink(tool.c_str()), 0);
    ASSERT_EQ(symlink(target, tool.c_str()), 0);
}

// A balance lock file left open to all by an earlier version, on which another user holds shared locks,
// keeps no node from balancing: the file is replaced by one that nobody else can open, whose lock every
// node then tests.
TEST(BalanceLock, AnotherUsersReadLocksKeepNoNodeFromBalancing)
{
    write_file(MW_BALANCE_LOCK_FILE, "");
    ASSERT_EQ(chmod(MW_BALANCE_LOCK_FILE, 0777), 0);
    pid_t user = read_locks::hold(1001, {MW_BALANCE_LOCK_FILE});
    ASSERT_GT(user, 0) << "the user cannot lock the file";

    Driven a(WM_LOCK_HELPER, {"VEMK_NODE_ADDR=10.0.0.1", "VEMK_NODE_FQDN=a.test"});
    Driven b(WM_LOCK_HELPER, {"VEMK_NODE_ADDR=10.0.0.2", "VEMK_NODE_FQDN=b.test"});
    EXPECT_EQ(a.ask("sync", "result"), "result 0\n");
    EXPECT_EQ(b.ask("sync", "result"), "result 1\n");
    read_locks::release(user);
    struct stat st = {};
    ASSERT_EQ(stat(MW_BALANCE_LOCK_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
}

} // namespace
