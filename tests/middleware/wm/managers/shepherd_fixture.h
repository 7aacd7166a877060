// The fixture of the tests that run shepherd inside the sandbox (collections c1 to c4, of which the
// collections file lists c1 and c2 unless a test lists more), with the collection scripts' stand-ins and an
// update interval of 1 second: the files it reads, the stand-ins' journal split into passes, its logs, and
// stand-ins replaced by scripts of the test.
#pragma once

#include "daemon_fixture.h"
#include "shepherd_help_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace shepherd_test {

using namespace daemon_test;

const char kShepherd[] = "/opt/osprel/vemk/bin/shepherd";
const char kBin[] = "/opt/osprel/vemk/bin/";
const char kConfig[] = "/vemk_utility/config/workloadmanager_config.xml";
const char kCollectionsFile[] = "/vemk_utility/config/collections.middleware.xml";
const char kAnnouncement[] = "/vemk_utility/load/nodes//node1";
const char kInstanceLock[] = "/run/vemk/shepherd_lock";
const char kMsgLog[] = "/vemk_utility/log/KWZID/wm/node1/logs/mc_log.txt";
const char kTrcLog[] = "/vemk_utility/log/KWZID/wm/node1/ffdc/mc_trace.txt";
const char kLocalMsgLog[] = "/opt/log/KWZID/wm//logs/mc_log.txt";
const char kLocalTrcLog[] = "/opt/log/KWZID/wm//ffdc/mc_trace.txt";
const std::vector<std::string> kMounts = {"/vemk_collections/c1", "/vemk_collections/c2", "/vemk_collections/c3",
                                          "/vemk_collections/c4"};

std::string workload_config(const std::string &update, const std::string &balance, const char *settlement = "600")
{
    std::string xml = "<WorkloadManagerConfig><CollectionsManager><UpdateIntervalSecs>" + update +
                      "</UpdateIntervalSecs></CollectionsManager><LoadBalancer><BalanceIntervalSecs>" + balance +
                      "</BalanceIntervalSecs>";
    if (settlement != nullptr)
        xml += std::string("<AfterBalanceSettlementSecs>") + settlement + "</AfterBalanceSettlementSecs>";
    return xml + "</LoadBalancer></WorkloadManagerConfig>\n";
}

// A collection.xml; enabled NULL leaves the element out.
std::string collection_xml(const char *enabled, const std::string &logging = "3", const std::string &tracing = "2")
{
    std::string xml = "<collection>";
    if (enabled != nullptr)
        xml += std::string("<enabled>") + enabled + "</enabled>";
    return xml + "<logginglevel>" + logging + "</logginglevel><tracinglevel>" + tracing + "</tracinglevel></collection>\n";
}

std::string collections_file(const std::vector<std::string> &names)
{
    std::string xml = "<collections>\n";
    for (const std::string &name : names)
        xml += "  <collection name=\"" + name + "\" mount=\"/vemk_collections/" + name + "\" regime=\"1\"/>\n";
    return xml + "</collections>\n";
}

// Seconds to wait for what shepherd does: every pass runs a dozen tools, which on a loaded machine under
// the sanitizers takes seconds.
constexpr double kPatience = 120;

class ShepherdTest : public testing::Test {
protected:
    void SetUp() override
    {
        write_file(kConfig, workload_config("1", "60"));
        write_file(kCollectionsFile, collections_file({"c1", "c2"}));
        for (const std::string &mount : kMounts) {
            write_file(mount + "/utility/config/collection.xml", collection_xml("true"));
            std::filesystem::remove_all(mount + "/utility/raw_logs");
            std::filesystem::create_directories(mount + "/utility/raw_logs");
        }
        write_file(journal_path(), "");
        for (const char *dir : {"/vemk_utility/log/KWZID", "/opt/log/KWZID", "/tmp/vemk_state"})
            std::filesystem::remove_all(dir);
        std::filesystem::remove(kAnnouncement);
        std::filesystem::remove(kInstanceLock);
    }

    void TearDown() override
    {
        kill_and_reap(shepherd_);
        for (const auto &[tool, target] : replaced_) {
            std::filesystem::remove(std::string(kBin) + tool);
            std::filesystem::create_symlink(target, std::string(kBin) + tool);
        }
    }

    static std::string journal_path() { return getenv("VEMK_JOURNAL"); }
    static std::string journal() { return read_file(journal_path()); }
    static size_t passes_started() { return count_of(journal(), "sum_groups\t"); }

    // The journal lines of each pass that has ended (a pass ends when the next one starts).
    static std::vector<std::string> finished_passes()
    {
        std::string text = journal();
        std::vector<std::string> passes;
        size_t start = text.find("sum_groups\t");
        while (start != std::string::npos) {
            size_t next = text.find("sum_groups\t", start + 1);
            if (next == std::string::npos)
                break;
            passes.push_back(text.substr(start, next - start));
            start = next;
        }
        return passes;
    }

    void start(const std::vector<std::string> &options = {}, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> args = {kShepherd};
        args.insert(args.end(), options.begin(), options.end());
        shepherd_ = spawn(args, env);
        ASSERT_GT(shepherd_.pid, 0);
    }

    // Runs until `count` passes have ended, then kills shepherd.
    void run_passes(size_t count)
    {
        EXPECT_TRUE(wait_until([&] { return passes_started() > count; }, kPatience)) << journal();
        kill_and_reap(shepherd_);
    }

    // Replaces a stand-in by a script. The first call of sum_groups from shepherd (counted in
    // /tmp/sum_groups.calls) and the list_groups calls of that pass still go to the real stand-ins, so that
    // the first pass knows every collection; so do the calls of stand-ins from stand-ins (list_groups runs
    // sum_groups), which run without a journal.
    void replace_tool(const std::string &tool, const std::string &body)
    {
        std::string path = std::string(kBin) + tool;
        if (!replaced_.count(tool))
            replaced_[tool] = std::filesystem::read_symlink(path).string();
        std::string real = "VEMK_JOURNAL= exec " + replaced_[tool] + " \"$@\"\n";
        std::string script = "#!/bin/sh\n"
                             "[ -n \"$VEMK_JOURNAL\" ] || " + real +
                             "printf '%s\\t%s\\n' " + tool + " \"$*\" >>\"$VEMK_JOURNAL\"\n"
                             "calls=$(cat /tmp/sum_groups.calls 2>/dev/null || echo 0)\n";
        if (tool == "sum_groups")
            script += "echo $((calls + 1)) >/tmp/sum_groups.calls\n";
        script += "[ \"$calls\" -ge " + std::string(tool == "sum_groups" ? "1" : "2") + " ] || " + real + body + "\n";
        write_file(path, script, 0755);
    }

    Process shepherd_;
    std::map<std::string, std::string> replaced_;
};

} // namespace shepherd_test
