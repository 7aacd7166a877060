// shepherd's command line, its help screen, and the node ids it accepts.
#include "shepherd.h"

#include "mw_paths.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>

namespace {

// "b" and "d" take no value, while "c" must have one, either joined ("-cpath") or as the next
// argument.
const char kShortOptions[] = "bc:dh";
// Each long option returns the same letter as its short form, so one switch handles both. The
// all-null entry ends the array, as getopt_long requires.
const struct option kLongOptions[] = {
    {"balance", no_argument, nullptr, 'b'},
    {"collectionsfile", required_argument, nullptr, 'c'},
    {"daemonize", no_argument, nullptr, 'd'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// This array is writable because *collections_file is a char *. When no -c is given, the caller
// receives a pointer into this array.
char kDefaultCollectionsFile[] = MW_COLLECTIONS_FILE;

} // namespace

void shepherd_help(const char *msg)
{
    fprintf(stderr, "Usage: %s [--collectionsfile=path] [--daemonize]\n", progname);
    fprintf(stderr, "\nOptions:\n");
    fprintf(stderr, "  -h, --help              This help screen.\n");
    fprintf(stderr, "  -b, --balance           Enable load balancing of singleton processes.\n");
    fprintf(stderr, "  -c, --collectionsfile   Specifies the fully-qualified path of the collections XML file that "
                    "describes all of the collections.\n");
    fprintf(stderr, "  -d, --daemonize         Run as a daemon as soon as we begin the monitoring loop.\n");
    fprintf(stderr, "\n");
    if (msg != nullptr)
        fprintf(stderr, "Error: %s\n\n", msg);
}

int parse_args(int argc, char **argv, char **collections_file, int *daemonize_flag, int *balance_flag)
{
    progname = argv[0];
    *collections_file = nullptr;
    *daemonize_flag = 0;
    *balance_flag = 0;
    // The system library prints no message of its own; an unknown option gets the help screen.
    optind = 0;
    opterr = 0;
    optopt = 0;
    int option;
    // With opterr 0 and no leading ':' in kShortOptions, an unknown option and a -c without a
    // value both return '?'. For example, "shepherd --collectionsfile" ends in the default branch
    // and returns 1.
    while ((option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (option) {
        case 'b':
            *balance_flag = 1;
            break;
        // optarg points into argv and is not copied. If -c is given twice, the last value wins.
        case 'c':
            *collections_file = optarg;
            break;
        case 'd':
            *daemonize_flag = 1;
            break;
        case 'h':
            shepherd_help(nullptr);
            return 1;
        default:
            shepherd_help("Unknown option.");
            return 1;
        }
    }
    if (*collections_file == nullptr)
        *collections_file = kDefaultCollectionsFile;
    return 0;
}

// nodeid must not be null, because it is read before any check. Only exact "." and ".." are
// rejected, so "..x" passes, while "a/b" and "" fail.
bool shepherd_nodeid_usable(const char *nodeid)
{
    return nodeid[0] != '\0' && strchr(nodeid, '/') == nullptr && strcmp(nodeid, ".") != 0 &&
           strcmp(nodeid, "..") != 0;
}
