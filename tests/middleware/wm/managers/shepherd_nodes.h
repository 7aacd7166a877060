// Helpers of the tests that run shepherd on the nodes of a multi-node sandbox: running a command on a node
// (on_node), and each node's announcement, logs and journal as the command outside the nodes sees them.
#pragma once

#include "daemon_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace shepherd_nodes {

using namespace daemon_test;

// Seconds to wait for what a node's shepherd does: every pass runs a dozen tools, which on a loaded machine
// under the sanitizers takes seconds.
constexpr double kPatience = 120;
const char kShepherd[] = "/opt/osprel/vemk/bin/shepherd";
const char kConfig[] = "/vemk_utility/config/workloadmanager_config.xml";
const char kBalanceLock[] = "/vemk_utility/load/balance.lock";

inline std::string announcement(const std::string &node) { return "/vemk_utility/load/nodes//" + node; }
inline std::string trace_log(const std::string &node) { return "/vemk_utility/log/KWZID/wm/" + node + "/ffdc/mc_trace.txt"; }
inline std::string message_log(const std::string &node) { return "/vemk_utility/log/KWZID/wm/" + node + "/logs/mc_log.txt"; }
inline std::string journal(const std::string &node) { return read_file(std::string(getenv("VEMK_JOURNAL")) + "." + node); }

// Runs args on a node, with the settings in env, and returns its status.
inline int on_node(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    std::vector<std::string> command = {"/bin/sh", "-c", "exec on_node \"$@\"", "on_node"};
    command.insert(command.end(), args.begin(), args.end());
    Process process = spawn(command, env, "/tmp/on_node.out", "/tmp/on_node.err");
    return wait_exit(process, kPatience);
}

} // namespace shepherd_nodes
