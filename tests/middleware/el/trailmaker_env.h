// What the trailmaker tests share inside the sandbox (node "node1", collections c1 and c2): running the
// program, the collection's settings, raw-log fixtures and the outputs.
#pragma once

#include "run_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace tm_env {

inline const std::string kTrailmaker = "/opt/osprel/vemk/bin/trailmaker";
inline const std::string kC1 = "/vemk_collections/c1";
inline const std::string kC2 = "/vemk_collections/c2";

inline std::string live_log(const std::string &mount) { return "/" + mount + "/utility/raw_logs/node1.rawlog"; }
inline std::string rotated_log(const std::string &mount) { return live_log(mount) + ".1"; }
inline std::string msg_log(const std::string &mount)
{
    return "/vemk_utility/log/KWZID/el/" + mount + "/node1/logs/el_log.txt";
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct Settings {
    std::string implcommit = "false";
    std::string timeout = "60";
    std::string scanepoch_hrs = "24";
    std::string retention = "3650";
    bool has_scanepoch = true;
    bool has_retention = true;
};

inline void configure(const std::string &mount, const Settings &s)
{
    std::string xml = "<collection><logginglevel>3</logginglevel><tracinglevel>1</tracinglevel>"
                      "<implcommit>" + s.implcommit + "</implcommit><timeout>" + s.timeout + "</timeout>";
    if (s.has_scanepoch)
        xml += "<scanepoch_hrs>" + s.scanepoch_hrs + "</scanepoch_hrs>";
    if (s.has_retention)
        xml += "<auditLogRetentionDays>" + s.retention + "</auditLogRetentionDays>";
    write_file(mount + "/utility/config/collection.xml", xml + "</collection>\n");
}

// A rotated raw log: the start marker, the records and the end marker with its line end.
inline std::string rotated(const std::string &records)
{
    return "### Audit Log Start ###\n" + records + "### Audit log closed by rotation mechanism ###\n";
}

// The messages logged since the log had `from` bytes.
inline std::string messages_since(const std::string &mount, size_t from)
{
    std::string log = read_file(msg_log(mount));
    return log.size() > from ? log.substr(from) : std::string();
}

// Runs trailmaker with arguments; the message log's new part lands in `messages`.
struct TmRun {
    int status;
    std::string err;
    std::string messages;
};

inline TmRun trailmaker(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                      const std::string &mount = kC1)
{
    size_t before = read_file(msg_log(mount)).size();
    std::vector<std::string> argv = {kTrailmaker};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_capture(argv, env);
    return {r.status, r.err, messages_since(mount, before)};
}

// Number of times `needle` occurs in `text`.
inline size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// Number of messages `number` (with its severity letter, "7011W") in `messages` whose line holds `text`.
inline size_t message_count(const std::string &messages, const std::string &number, const std::string &text)
{
    size_t n = 0;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        end = end == std::string::npos ? messages.size() : end;
        std::string line = messages.substr(start, end - start);
        if (line.find(" KWZID" + number + " ") != std::string::npos && line.find(text) != std::string::npos)
            n++;
        start = end + 1;
    }
    return n;
}

// Only a bound against a hang: the waits of the tests end on what a process did.
inline constexpr std::chrono::seconds kPatience{120};

// Waits until done() holds; false when the patience runs out first.
inline bool wait_until(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The child pid has ended (it is left to be waited for).
inline bool exited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

} // namespace tm_env
