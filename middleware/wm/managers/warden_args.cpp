// warden's command line: the options, their checks in a fixed order, and the help screen.
#include "warden.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace {

// Each long option maps to the same character as its short form in kShortOptions, so one case in
// the switch of parse_args handles both spellings; the all-null entry ends the table for
// getopt_long.
const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"daemonize", no_argument, nullptr, 'd'},
    {"dummy_mount", no_argument, nullptr, 'y'},
    {"mountpoint", required_argument, nullptr, 'm'},
    {"controlscript", required_argument, nullptr, 's'},
    {"updatefilename", required_argument, nullptr, 'u'},
    {"processname", required_argument, nullptr, 'n'},
    {"lockfile", required_argument, nullptr, 'f'},
    {"load_calculator", required_argument, nullptr, 'l'},
    {"group", required_argument, nullptr, 'g'},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes a missing value come back as ':' instead of a message of the system library.
const char kShortOptions[] = ":hdym:s:u:n:f:l:g:";

// A whole decimal number from 0 to INT_MAX: larger values would wrap when the group is passed on as an int.
bool parse_group(const char *text, unsigned int *group)
{
    // An empty text would let strtol consume nothing and leave end at the terminator, so without
    // this check it would pass as 0.
    if (*text == '\0')
        return false;
    // errno is cleared so that an ERANGE afterwards can only come from this strtol call.
    errno = 0;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    // end must reach the terminator, so "12x" fails; "2147483648" fits a 64-bit long, so strtol
    // accepts it, but it fails the INT_MAX bound.
    if (*end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX)
        return false;
    *group = static_cast<unsigned int>(value);
    return true;
}

// True only for the components "." and "..", given by start and length because path components
// here are not terminated.
bool is_dot_name(const char *text, size_t len)
{
    return (len == 1 && text[0] == '.') || (len == 2 && text[0] == '.' && text[1] == '.');
}

// The mount becomes part of lock, status and log paths: absolute, and no component climbs or stays put.
bool mount_is_plain(const char *mount)
{
    if (mount[0] != '/')
        return false;
    // Walks the components: slashes are skipped, then end marks the next slash or the terminator.
    // For "/vemk//../x" the components are "vemk", "..", so the check fails at the second;
    // "/vemk/c1/" passes, its trailing slash giving an empty component.
    for (const char *p = mount; *p != '\0';) {
        while (*p == '/')
            p++;
        const char *end = strchrnul(p, '/');
        if (is_dot_name(p, static_cast<size_t>(end - p)))
            return false;
        p = end;
    }
    return true;
}

// The component name is one file-name component of the lock and status files.
bool name_is_plain(const char *name)
{
    // Empty text, any slash, or exactly "." or ".." fail; "..x" passes because it is not a dot
    // name.
    return name[0] != '\0' && strchr(name, '/') == nullptr && !is_dot_name(name, strlen(name));
}

// Prints the help screen with msg and returns the non-zero status that parse_args hands back to
// its caller.
int refuse(const char *msg)
{
    warden_help(msg);
    return 1;
}

} // namespace

void warden_help(const char *msg)
{
    fprintf(stderr,
            "Usage: %s --mountpoint=mount --controlscript=script --processname=name [--updatefilename=name] "
            "[--daemonize] [--lockfile=filename] [--load_calculator=script --group=group]\n",
            progname);
    fputs("\nOptions:\n"
          "  -h, --help              This help screen.\n"
          "  -d, --daemonize         Run as a daemon as soon as we begin the monitoring loop.\n"
          "  -m, --mountpoint        Specifies the mountpoint for this collection.\n"
          "  -s, --controlscript     Specifies the fully-qualified path of the management script for this "
          "process.\n"
          "  -u, --updatefilename    Optional. Specifies the fully-qualified path of the file that contains a date "
          "for the last time this process should update its configuration.\n"
          "  -n, --processname       Specifies the human-readable nice name of the process being managed. Used to "
          "report status.\n"
          "  -f, --lockfile          Optional. Specifies the fully-qualified path of the lockfile. This is "
          "implemented using advisory locking via fcntl. DORN implements advisory locking in a fully-distributed "
          "manner. This means that if a global DORN file is specified as a lock file (for example "
          "/vemk_utility/mylockfile) then the process being managed will be run exactly once across the entire "
          "cluster. If a DORN file local to a collection is specified as a lock file (for example "
          "/vemk/collection1/vlt/mylockfile) then the process being managed will be run exactly once across the "
          "entire cluster for that collection. If a file in the local filesystem is specified (for example "
          "/opt/osprel/vemk/mylockfile) then the process being managed will be run exactly once on the local "
          "node. If no lockfile is specified, then the process being managed will be run exactly once per "
          "instance of this management process, subject to the controlscript return value for "
          "-getrunningstate.\n"
          "  -l, --load_calculator   Optional. Specifies the fully-qualified path of the script that determines "
          "current load on this node. This is used to adjust how often this script attempts to re-start the "
          "managed process.\n"
          "  -g, --group           Specifies the process group for this process. This is used for load balancing "
          "calculations. Mandatory option if load_calculator is specified\n"
          "\n",
          stderr);
    // The error line comes after the usage text; for --help msg is null and only the screen is
    // printed.
    if (msg != nullptr)
        fprintf(stderr, "Error: %s\n\n", msg);
}

int parse_args(int argc, char *argv[], char **mountpoint, char **controlscript, char **updatefilename,
               char **load_calculator, char **lockfile, char **processname, unsigned int *group,
               int *daemonize_flag, int *dummy_mount)
{
    // progname is set first so that the usage line printed by any refusal names the program.
    progname = argv[0];
    *mountpoint = *controlscript = *updatefilename = *load_calculator = *lockfile = *processname = nullptr;
    *group = 0;
    *daemonize_flag = *dummy_mount = 0;
    // Setting optind to 0 makes GNU getopt start over from argv[1] and reset its internal state;
    // opterr 0 keeps it from printing its own messages.
    optind = opterr = optopt = 0;

    const char *group_text = nullptr;
    int c;
    while ((c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        switch (c) {
        // Help also returns 1, so the caller stops just as it does for a bad command line.
        case 'h': return refuse(nullptr);
        case 'd': *daemonize_flag = 1; break;
        case 'y': *dummy_mount = 1; break;
        // The stored values are optarg, pointers into argv, so they stay valid only as long as
        // argv does.
        case 'm': *mountpoint = optarg; break;
        case 's': *controlscript = optarg; break;
        case 'u': *updatefilename = optarg; break;
        case 'n': *processname = optarg; break;
        case 'f': *lockfile = optarg; break;
        case 'l': *load_calculator = optarg; break;
        // The group is kept as text and parsed only after the presence checks, so a missing
        // companion option is reported before a malformed number.
        case 'g': group_text = optarg; break;
        // Both '?' for an unknown option and ':' for an option missing its value end up here.
        default: return refuse("Unknown option.");
        }
    }

    // The checks run in this fixed order and only the first failure is reported.
    if (*mountpoint == nullptr)
        return refuse("Missing mountpoint parameter.\n");
    if (*controlscript == nullptr)
        return refuse("Missing controlscript parameter.\n");
    if (*processname == nullptr)
        return refuse("Missing processname parameter.\n");
    // load_calculator and group must come together, and load_calculator also needs a lockfile.
    if (*load_calculator != nullptr && group_text == nullptr)
        return refuse("load_calculator without group is meaningless. Missing group parameter.\n");
    if (group_text != nullptr && *load_calculator == nullptr)
        return refuse("group without load_calculator is meaningless. Missing load_calculator parameter.\n");
    if (*load_calculator != nullptr && *lockfile == nullptr)
        return refuse("load_calculator without lockfile is meaningless. Missing lockfile parameter.\n");
    if (group_text != nullptr && !parse_group(group_text, group))
        return refuse("Invalid group parameter. Must be a positive integer.\n");
    // The mount and the name become parts of lock, status and log file names.
    if (!mount_is_plain(*mountpoint))
        return refuse("Invalid mountpoint parameter. Must be an absolute path without '.' or '..' components.\n");
    if (!name_is_plain(*processname))
        return refuse("Invalid processname parameter. Must be a file name without '/', not '.' or '..'.\n");
    // 0 only when every required option is present and each given value has passed its checks.
    return 0;
}
