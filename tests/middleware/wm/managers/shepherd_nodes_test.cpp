// Two nodes' shepherds in a multi-node sandbox: both announce their node and run the collection scripts in
// their own journals; the balance lock is cluster-wide, so while anyone holds it neither balances; a node
// that fails (on_node --kill) loses its locks, and the other node's stay.
#include "shepherd_nodes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

using namespace shepherd_nodes;

TEST(ShepherdNodes, EachNodeManagesItsOwnAndTheBalanceLockIsTheCluster)
{
    write_file(kConfig, "<WorkloadManagerConfig><CollectionsManager><UpdateIntervalSecs>1</UpdateIntervalSecs>"
                        "</CollectionsManager><LoadBalancer><BalanceIntervalSecs>2</BalanceIntervalSecs>"
                        "</LoadBalancer></WorkloadManagerConfig>\n");
    // Held from outside the nodes, the balance lock keeps both nodes from balancing.
    std::filesystem::create_directories("/vemk_utility/load");
    int balance_fd = open(kBalanceLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(balance_fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(balance_fd, F_SETLK, &lock), 0);

    for (const char *node : {"node1", "node2"})
        ASSERT_EQ(on_node({node, kShepherd, "--balance", "--daemonize"}), 0) << node;
    for (const std::string node : {"node1", "node2"}) {
        SCOPED_TRACE(node);
        EXPECT_TRUE(wait_until([&] { return read_file(announcement(node)).size() == 65536; }, kPatience));
        EXPECT_GT(lock_holder(announcement(node)), 0);
        EXPECT_TRUE(wait_until(
            [&] { return count_of(journal(node), "bring_up_group\t/vemk_collections/c1\n") >= 1; }, kPatience));
        EXPECT_TRUE(wait_until(
            [&] { return read_file(trace_log(node)).find("Other node currently rebalancing.") != std::string::npos; },
            kPatience));
        EXPECT_EQ(read_file(trace_log(node)).find("Rebalancing."), std::string::npos);
    }
    EXPECT_EQ(count_of(journal("node1"), "emit_member_addr"), 1u) << "each node's tools run in its own journal";

    // node1 fails: its announcement is free, node2's stays held.
    ASSERT_EQ(on_node({"--kill", "node1"}), 0);
    EXPECT_EQ(lock_holder(announcement("node1")), 0);
    EXPECT_GT(lock_holder(announcement("node2")), 0);

    // Once the lock is free, node2 takes its turn.
    close(balance_fd);
    EXPECT_TRUE(wait_until(
        [&] { return read_file(trace_log("node2")).find("Rebalancing.") != std::string::npos; }, kPatience));
}

} // namespace
