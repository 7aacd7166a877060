// shepherd_bench.cpp - one pass of shepherd's monitoring loop over 200 collections against the same pass
// written as a dash loop that runs the same tools (sum_groups, list_groups, xq_value three times,
// bring_up_group per collection).
//
// Both sides run the same processes, so the ratio shows what the daemon adds around them. The runs
// alternate, five of each, and the medians are reported. The last line holds the two times in seconds:
// "OURS DASH".
#include "shepherd.h"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

const int kCollections = 200;
const int kRuns = 5;
const char kRoot[] = "/var/tmp/shepherd_bench";
const char kCollectionsFile[] = "/var/tmp/shepherd_bench/collections.xml";

// The same pass, as a shell script would write it.
const char kDashPass[] = R"SH(
B=/opt/osprel/vemk/bin
F=$1
count=$("$B/sum_groups" "$F")
i=1
while [ "$i" -le "$count" ]; do
  mount=$("$B/list_groups" "$F" "$i")
  [ -n "$mount" ] || break
  config=$mount/utility/config/collection.xml
  enabled=$("$B/xq_value" collection/enabled "$config")
  "$B/xq_value" collection/logginglevel "$config" >/dev/null
  "$B/xq_value" collection/tracinglevel "$config" >/dev/null
  if [ "$enabled" = true ]; then
    "$B/bring_up_group" "$mount" >/dev/null
  else
    "$B/bring_down_group" "$mount" >/dev/null
  fi
  i=$((i + 1))
done
)SH";

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void make_collections()
{
    std::ofstream list(kCollectionsFile);
    list << "<collections>\n";
    for (int i = 1; i <= kCollections; ++i) {
        std::string mount = std::string(kRoot) + "/c" + std::to_string(i);
        std::filesystem::create_directories(mount + "/utility/config");
        std::ofstream(mount + "/utility/config/collection.xml")
            << "<collection><enabled>true</enabled><logginglevel>1</logginglevel><tracinglevel>1</tracinglevel>"
               "</collection>\n";
        list << "  <collection name=\"c" << i << "\" mount=\"" << mount << "\" regime=\"1\"/>\n";
    }
    list << "</collections>\n";
}

double time_ours()
{
    double start = now();
    if (get_and_start_current_collections(kCollectionsFile) == 0)
        stop_collections_gone();
    destroy_current_collections();
    return now() - start;
}

double time_dash()
{
    const char *argv[] = {"/usr/bin/dash", "-c", kDashPass, "dash", kCollectionsFile, nullptr};
    double start = now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return now() - start;
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    // The stand-ins' journal would grow by every run on both sides alike.
    setenv("VEMK_JOURNAL", "", 1);
    make_collections();
    std::vector<double> ours;
    std::vector<double> dash;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(time_ours());
        dash.push_back(time_dash());
    }
    std::filesystem::remove_all(kRoot);
    printf("one pass over %d collections: shepherd %.3f s, dash loop %.3f s\n", kCollections, median(ours),
           median(dash));
    printf("%.6f %.6f\n", median(ours), median(dash));
    return 0;
}
