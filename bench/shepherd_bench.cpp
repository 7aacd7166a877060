// shepherd_bench.cpp - one pass of shepherd's monitoring loop over 200 collections against the same pass
// written as a dash loop that runs the same tools (sum_groups, list_groups, xq_value three times,
// bring_up_group per collection).
//
// Both sides run the same processes, so the ratio shows what the daemon adds around them. The runs
// alternate, five of each, and the medians are reported. The last line holds the two times in seconds:
// "OURS DASH".
#include "bench_alternate.h"
#include "shepherd.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char **environ;

namespace {

const int kCollections = 200;
const char kRoot[] = "/var/tmp/shepherd_bench";
const char kCollectionsFile[] = "/var/tmp/shepherd_bench/collections.xml";

// The same pass, as a shell script would write it.
const char kDashPass[] = R"SH(
set -e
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

void make_collections()
{
    std::filesystem::create_directories(kRoot);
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

// Shepherd's pass; its time in seconds, or -1 when reading the collections failed.
double time_ours()
{
    double start = bench::now();
    bool read = get_and_start_current_collections(kCollectionsFile) == 0;
    if (read)
        stop_collections_gone();
    destroy_current_collections();
    return read ? bench::now() - start : -1;
}

// The dash pass; its time in seconds, or -1 when dash cannot be started or the pass fails.
double time_dash()
{
    const char *argv[] = {"/usr/bin/dash", "-c", kDashPass, "dash", kCollectionsFile, nullptr};
    double start = bench::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return bench::now() - start;
}

} // namespace

int main()
{
    make_collections();
    bench::Medians m = bench::alternate(time_ours, time_dash);
    std::filesystem::remove_all(kRoot);
    if (!m.ok()) {
        fprintf(stderr, "shepherd_bench: a pass failed\n");
        return 1;
    }
    printf("one pass over %d collections: shepherd %.3f s, dash loop %.3f s\n", kCollections, m.ours, m.peer);
    bench::print_medians(m);
    return 0;
}
