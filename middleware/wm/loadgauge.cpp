// loadgauge: prints one node's effective load for one process group, as the balancer computes it.
//
// warden runs it as its load calculator before each attempt to take a component's right to run, and backs
// off in proportion to the answer. It reads the singleton definitions and the cluster's workload status anew
// on every run (walking them value by value only where they differ from what the node last walked,
// walk_memo.h) and never opens the logging toolkit: the balancer's messages are recorded nowhere, and the
// program reports only on standard output ("%d\n": the load, or -1 for any failure) and standard error (the
// help screen). Exit status 0 with a load, 255 otherwise.
#include "balancer.h"
#include "node_loads.h"
#include "singleton_defs.h"
#include "wm_values.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *progname = "loadgauge";

const struct option kLongOptions[] = {
    {"nodeid", required_argument, nullptr, 'n'},
    {"group", required_argument, nullptr, 'g'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void getload_help(const char *message)
{
    fprintf(stderr, "Usage: %s --nodeid=id --group=group\n", progname);
    fputs("\nOptions:\n", stderr);
    fputs("  -h, --help          This help screen.\n", stderr);
    fputs("  -n, --nodeid        Specifies the unique id of the node for which to calculate load for the indicated "
          "process group.\n",
          stderr);
    fputs("  -g, --group         Specifies the group for which load is to be calculated.\n", stderr);
    fputs("\n", stderr);
    if (message != nullptr)
        fprintf(stderr, "Error: %s\n\n", message);
}

// Reads the options into *nodeid and *group. Returns 0, or 1 after the help screen (asked for, or with the
// error that stops the run).
int parse_args(int argc, char **argv, char **nodeid, int *group)
{
    progname = argv[0];
    optind = 0;
    opterr = 0;
    optopt = 0;
    *nodeid = nullptr;
    const char *group_text = nullptr;
    int c;
    while ((c = getopt_long(argc, argv, "n:g:h", kLongOptions, nullptr)) != -1) {
        switch (c) {
        case 'n':
            *nodeid = optarg;
            break;
        case 'g':
            group_text = optarg;
            break;
        case 'h':
            getload_help(nullptr);
            return 1;
        default:
            getload_help("Unknown option.");
            return 1;
        }
    }
    const char *error = nullptr;
    if (*nodeid == nullptr)
        error = "Missing nodeid parameter.\n";
    else if (group_text == nullptr)
        error = "Missing group parameter.\n";
    else if (wm_parse_int(group_text, group) != 0)
        error = "Invalid group parameter.\n";
    if (error != nullptr) {
        getload_help(error);
        return 1;
    }
    return 0;
}

// The effective load of nodeid for group. Returns 0 with *load, or -1 (the reason on standard output when
// the definitions or the status cannot be read; nothing more when the status does not list the node).
int calc_group_load(const char *nodeid, int group, int *load)
{
    singleton_def *defs = nullptr;
    int ndefs = 0;
    if (get_singleton_definitions(&defs, &ndefs) != 0) {
        puts("Couldn't get singleton definitions");
        return -1;
    }
    node_load *loads = nullptr;
    int nloads = 0;
    int rc = -1;
    if (get_node_singleton_loads(&loads, &nloads, defs, ndefs) != 0) {
        puts("Couldn't get node loads");
    } else {
        calculate_effective_load(loads, nloads, group);
        if (const node_load *node = find_load(loads, nloads, nodeid)) {
            *load = node->effective_load;
            rc = 0;
        }
    }
    free_node_loads(loads, nloads);
    free(defs);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    char *nodeid = nullptr;
    int group = 0;
    int load = -1;
    int rc = parse_args(argc, argv, &nodeid, &group) == 0 ? calc_group_load(nodeid, group, &load) : -1;
    printf("%d\n", rc == 0 ? load : -1);
    return rc == 0 ? 0 : -1;
}
