// trailmaker: its entry and command line.
#include "trailmaker.h"

#include "mw_logging.h"
#include "mw_uniquenodeid.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>

// Set by parse_args to argv[0] and printed by usage. initLogger uses only the part after the last
// "/".
char *progname = nullptr;
// Filled by main through get_uniquenodeid before logging starts or any path is built.
char uniquenodeid[NODE_ID_SIZE];

namespace {

constexpr int kMsgNoDeletionsName = 7022;

const char kUsage[] =
    "Usage: %s --mountpoint=mount --auditfile=filename --changefile=filename [--deletionsfile=filename] "
    "[--rawfile=filename]\n"
    "\n"
    "Options:\n"
    "  -h, --help          This help screen.\n"
    "  -v, --version       Show version.\n"
    "  -a, --auditfile     Specifies the fully-qualified path of the audit log to create\n"
    "  -c, --changefile    Specifies the fully-qualified path of the change file to create\n"
    "  -d, --deletionsfile Specifies the fully-qualified path of the deletions file to create\n"
    "  -m, --mountpoint    Specifies the mountpoint for this collection.\n"
    "  -D, --debug         Keeps a copy of the rotated logs around.\n"
    "  -o, --output        Save output of sanitized file to <outfile> instead of original audit file.\n"
    "  -r, --rawfile       Optionally specify a specific raw log file to convert.\n"
    "\n";

// Each long option returns the same letter as its short form, so one switch handles both.
const struct option kLongOptions[] = {
    {"auditfile", required_argument, nullptr, 'a'}, {"changefile", required_argument, nullptr, 'c'},
    {"deletionsfile", required_argument, nullptr, 'd'}, {"mountpoint", required_argument, nullptr, 'm'},
    {"rawfile", required_argument, nullptr, 'r'},     {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},              {"debug", no_argument, nullptr, 'D'},
    {"version", no_argument, nullptr, 'v'},           {nullptr, 0, nullptr, 0},
};

void usage(void) { fprintf(stderr, kUsage, progname); }

int required_missing(char option)
{
    fprintf(stderr, "\nRequired option '%c' not specified.\n", option);
    usage();
    return 1;
}

} // namespace

int parse_args(int argc, char **argv, char **mount, char **changefile, char **deletionsfile, char **auditfile,
               char **rawfile, char **outfile, int *debug)
{
    *mount = *changefile = *deletionsfile = *auditfile = *rawfile = *outfile = nullptr;
    *debug = 0;
    progname = argv[0];
    // opterr 0 stops getopt's own messages; unknown options reach the default case instead. optind
    // 0 makes GNU getopt start over, so parsing can be repeated.
    opterr = 0;
    optind = 0;
    int option;
    while ((option = getopt_long(argc, argv, "a:c:d:m:r:o:hDv", kLongOptions, nullptr)) != -1) {
        switch (option) {
        case 'a': *auditfile = optarg; break;
        case 'c': *changefile = optarg; break;
        case 'd': *deletionsfile = optarg; break;
        case 'm': *mount = optarg; break;
        case 'r': *rawfile = optarg; break;
        case 'o': *outfile = optarg; break;
        case 'D': *debug = 1; break;
        // Help and version return 1 like errors do, so main exits with 255 after printing them.
        case 'h':
            usage();
            return 1;
        case 'v':
            fprintf(stderr, "trailmaker version %s\n", TRAILMAKER_VERSION);
            return 1;
        default:
            fprintf(stderr, "\nInvalid option specified.\n");
            usage();
            return 1;
        }
    }
    // The mount may be left out only when -r names a raw file. The change and audit files are
    // always required.
    if (*mount == nullptr && *rawfile == nullptr)
        return required_missing('m');
    if (*changefile == nullptr)
        return required_missing('c');
    if (*auditfile == nullptr)
        return required_missing('a');
    return 0;
}

int main(int argc, char **argv)
{
    char *mount, *changefile, *deletionsfile, *auditfile, *rawfile, *outfile;
    int debug;
    if (parse_args(argc, argv, &mount, &changefile, &deletionsfile, &auditfile, &rawfile, &outfile, &debug) != 0)
        return 255;
    if (get_uniquenodeid(uniquenodeid, sizeof uniquenodeid) != 0)
        return 255;
    // Without a mount (only -r) no logging is set up: messages and traces of the run go nowhere.
    if (mount != nullptr && initLogger(mount) != 0)
        return 255;
    int result = -1;
    char *default_deletionsfile = nullptr;
    // The default name is the change file plus "_sync", so "/x/chg" becomes "/x/chg_sync". After
    // an asprintf failure the pointer's contents are not defined, so it is reset to null before
    // the free below.
    if (deletionsfile == nullptr && asprintf(&default_deletionsfile, "%s_sync", changefile) < 0) {
        default_deletionsfile = nullptr;
        MW_MSG(WVX_LEVEL_ERROR, kMsgNoDeletionsName, "Unable to generate deletionsfile name from '%1s'.", WVX_STRING,
               changefile);
    } else {
        result = qdo_main_ops(mount, changefile, deletionsfile != nullptr ? deletionsfile : default_deletionsfile,
                              auditfile, rawfile, outfile, debug);
    }
    // free accepts null, and mw_close_logs runs even when no logger was opened.
    free(default_deletionsfile);
    mw_close_logs();
    // Every failure, whatever its cause, becomes exit status 255.
    return result == 0 ? 0 : 255;
}
