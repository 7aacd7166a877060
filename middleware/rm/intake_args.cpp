// intake's command forms (TEST, LIST, FILE), the one option parser that serves the command line and each
// list record's SHOW text, and the program-wide settings that the options set.
//
// Settings are never reset: a SHOW text's run-wide options (-b, -a, -i, -s, -d, -l) hold for its record and
// every later one, as the command line's hold for the whole run. An error in a SHOW text is that record's
// error: it is logged, the record is skipped and the run goes on.
#include "intake.h"

#include "WvxTypes.h"
#include "mw_logging.h"
#include "retention.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Set by -o on the command line, or from COLLECTION_MOUNT in the FILE form; a SHOW text's -o is
// only compared with it.
char g_coll_mount[4096];
int g_implicit_commit = 0;
int g_commit_timeout = 0;
int g_reapply_policy = 0;
int g_runmode = 0;
int g_commitandretainonly = 0;
// Both levels start at 1; the FILE form raises them to 3 before its options are read, so a -d or
// -l of the FILE command line still overrides that.
int g_trace_level = 1;
int g_log_level = 1;
char g_nodeoriginationid[1024];
char *progname;
// Set only by show_error for a usage error and never cleared.
int g_show_usage_error = 0;

namespace {

// "d::" and "l::" take an optional argument, which getopt accepts only when attached (-d2, not -d
// 2); -s requires one, while --runmode without "=value" reaches read_runmode as NULL and is a
// usage error.
const char kShortOptions[] = "s:e:r:h:c:m:n:o:i:a:g:l:d::bftv?";

// Starting at 1000 keeps these codes apart from every character that getopt returns for a short
// option.
enum LongOnly { Q_EXPIRE = 1000, Q_EVENT, Q_HOLD, Q_CLASS, Q_XATTR, Q_MD5 };

// Each long option maps to its short letter (or a Q_ code), so apply_option handles both spellings
// in one case; --help maps to '?', which ends in the usage path.
const struct option kLongOptions[] = {
    {"tmret", required_argument, nullptr, 'r'},      {"evret", required_argument, nullptr, 'e'},
    {"class", required_argument, nullptr, 'n'},      {"delete", no_argument, nullptr, 'f'},
    {"mount", required_argument, nullptr, 'o'},      {"reapply", no_argument, nullptr, 'b'},
    {"autocommit", required_argument, nullptr, 'a'}, {"nodeid", required_argument, nullptr, 'g'},
    {"timeout", required_argument, nullptr, 'i'},    {"debug", optional_argument, nullptr, 'd'},
    {"log", optional_argument, nullptr, 'l'},        {"runmode", optional_argument, nullptr, 's'},
    {"evtrigger", no_argument, nullptr, 't'},        {"hold", required_argument, nullptr, 'h'},
    {"delhold", required_argument, nullptr, 'c'},    {"xclass", required_argument, nullptr, 'm'},
    {"qexpire", no_argument, nullptr, Q_EXPIRE},     {"qevent", no_argument, nullptr, Q_EVENT},
    {"qhold", no_argument, nullptr, Q_HOLD},         {"qclass", no_argument, nullptr, Q_CLASS},
    {"qxattr", no_argument, nullptr, Q_XATTR},       {"qmd5", no_argument, nullptr, Q_MD5},
    {"version", no_argument, nullptr, 'v'},          {"help", no_argument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

// Printed by -v together with the program name.
const char kBuildDate[] = "Build date: " __DATE__ " " __TIME__;

// Outcome of one option: go on; refused (a duration that is not a number, or in a SHOW text another
// collection mount); or a usage error.
enum Step { STEP_OK, STEP_REFUSED, STEP_USAGE };

const char *base_name(const char *path)
{
    // For a path ending in "/" this returns the empty string after the slash.
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A whole signed decimal number: leading blanks and a sign, digits, nothing after. Returns 0, EINVAL, or
// ERANGE with *value at the nearest limit.
int parse_whole(const char *text, long long *value)
{
    char *end = nullptr;
    // errno is cleared first so that an earlier failure is not read as this conversion's ERANGE.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    int err = errno;
    // An empty text, or trailing characters such as "12 " or "12s", gives EINVAL and leaves *value
    // untouched; "99999999999999999999" gives ERANGE with *value set to LLONG_MAX.
    if (end == text || *end != '\0')
        return EINVAL;
    *value = v;
    return err;
}

// Copies src into dst (size bytes), cut to size - 1 characters.
void copy_cut(char *dst, size_t size, const char *src)
{
    // snprintf always terminates dst, so a longer source keeps only its first size - 1 characters.
    snprintf(dst, size, "%s", src);
}

// Copies src into dst of size bytes; false when it does not fit whole.
bool copy_whole(char *dst, size_t size, const char *src)
{
    // With size 4, "abc" fits but "abcd" does not, and dst is then left unchanged.
    if (strlen(src) >= size)
        return false;
    memcpy(dst, src, strlen(src) + 1);
    return true;
}

void print_option(const char *shortopt, const char *longopt, const char *arg, const char *text)
{
    fprintf(stderr, "\t%-4s %-16s %-16s \"%s\"\n", shortopt, longopt, arg, text);
}

// A retention duration of -r or -e.
Step read_duration(const cmdargs_t *argsP, const char *value, bool event, time_t *duration)
{
    long long v = 0;
    int err = parse_whole(value, &v);
    char buf[128];
    // The GNU form of strerror_r, whose returned pointer is the text to print, whether or not it
    // is buf.
    const char *err_text = strerror_r(err, buf, sizeof buf);
    // A text that is not a number refuses the option: a SHOW text logs message 1608 or 1609 for
    // its record, and the command line writes to standard error.
    if (err == EINVAL) {
        if (argsP->SHOW_flag)
            MW_MSG(WVX_LEVEL_ERROR, event ? 1609 : 1608,
                   event ? "Invalid integer value %1s for event-based retention value in policy. errno %2d: %3s"
                         : "Invalid integer value %1s for time-based retention value in policy. errno %2d: %3s",
                   WVX_STRING, value, WVX_INT, err, WVX_STRING, err_text);
        else if (event)
            fprintf(stderr, "%s: Invalid integer value for event-based duration: %s\nstrtol: %s\n",
                    argsP->filename, value, err_text);
        else
            fprintf(stderr, "%s: Invalid integer value for time-based duration: %s\n.%s\n", argsP->filename, value,
                    err_text);
        return STEP_REFUSED;
    }
    // A number out of range is not refused: it is reported and kept at the limit that parse_whole
    // stored, for example LLONG_MAX for "99999999999999999999".
    if (err == ERANGE) {
        if (argsP->SHOW_flag)
            MW_MSG(WVX_LEVEL_WARN, event ? 1002 : 1001,
                   event ? "Event-based retention value is out of range. Maximum value of time_t will be used"
                         : "Time-based retention value is out of range. Maximum value of time_t will be used.");
        else
            printf(event ? "%s: Event-based retention value is out of range. Maximum value of time_t will be used "
                           "instead\n"
                         : "%s: Time-based retention value is out of range. Maximum value of time_t will be used "
                           "instead\n",
                   argsP->filename);
    }
    *duration = static_cast<time_t>(v);
    return STEP_OK;
}

// A level of -d or -l: 0 to 3; anything else reports and gives 1.
int read_level(const char *value, const char *what)
{
    // A -d or -l without an attached argument gives level 1.
    if (value == nullptr)
        return 1;
    long long v = 0;
    int err = parse_whole(value, &v);
    // "2" gives 2; "4", "-1" or "x" are reported and give 1, and the run goes on.
    if (err == 0 && v >= 0 && v <= 3)
        return static_cast<int>(v);
    char buf[128];
    fprintf(stderr, "Invalid integer (%s) for %s level %s. Setting default level\n", value, what,
            err != 0 ? strerror_r(err, buf, sizeof buf) : "");
    return 1;
}

// -i: minutes, kept as seconds that must fit the setting.
Step read_timeout(const char *value)
{
    long long v = 0;
    int err = parse_whole(value, &v);
    // INT_MAX / 60 is 35791394 minutes on a 32-bit int, so v * 60 fits the setting; 35791395 is
    // treated as ERANGE and is a usage error.
    if (err == 0 && (v > INT_MAX / 60 || v < INT_MIN / 60))
        err = ERANGE;
    if (err != 0) {
        char buf[128];
        fprintf(stderr, "Invalid integer for timeout value. %s\n", strerror_r(err, buf, sizeof buf));
        return STEP_USAGE;
    }
    g_commit_timeout = static_cast<int>(v) * 60;
    return STEP_OK;
}

Step read_autocommit(const char *value)
{
    long long v = 0;
    int err = parse_whole(value, &v);
    // Only 0 and 1 are accepted; for "2" err is 0, so the message carries the text of errno 0.
    if (err != 0 || (v != 0 && v != 1)) {
        char buf[128];
        fprintf(stderr, "Invalid flag for autocommit value. %s\n", strerror_r(err, buf, sizeof buf));
        return STEP_USAGE;
    }
    g_implicit_commit = static_cast<int>(v);
    return STEP_OK;
}

Step read_runmode(const cmdargs_t *argsP, const char *value)
{
    if (value != nullptr && strcmp(value, "list") == 0) {
        g_runmode = 0;
    } else if (value != nullptr && strcmp(value, "scan") == 0) {
        g_runmode = 1;
        // The priority is the process's: only the command line lowers it, a record cannot give it back.
        if (!argsP->SHOW_flag && nice(5) == -1 && errno != 0)
            perror("nice");
    } else if (value != nullptr && strcmp(value, "protect") == 0) {
        // protect runs as a list and also sets g_commitandretainonly, which nothing resets: a
        // later "-s list" in the same run leaves it on.
        g_runmode = 0;
        g_commitandretainonly = 1;
    } else {
        fprintf(stderr, "Invalid argument '%s' for runmode. Requires 'list' or 'scan'\n", value ? value : "");
        return STEP_USAGE;
    }
    return STEP_OK;
}

// -o: the collection mount. A SHOW text may only name the run's own mount.
Step read_mount(const cmdargs_t *argsP, const char *value)
{
    // Another mount in a SHOW text refuses its record (message 1605) without marking a usage
    // error; the same mount is accepted.
    if (argsP->SHOW_flag)
        return strcmp(value, g_coll_mount) == 0 ? STEP_OK : STEP_REFUSED;
    // A mount of 4096 bytes or more does not fit and is a usage error.
    return copy_whole(g_coll_mount, sizeof g_coll_mount, value) ? STEP_OK : STEP_USAGE;
}

// Applies one option. Sets the option bits and actions in argsP.
Step apply_option(cmdargs_t *argsP, int opt, const char *arg)
{
    // The command line and a SHOW text both write their per-document options into SHOW_opts.
    entryopts_t *o = &argsP->SHOW_opts;
    switch (opt) {
    case 'r':
        // The action bit is set before the duration is checked, so it stays set in argsP even when
        // the value is refused.
        o->action |= ACT_TMRET;
        return read_duration(argsP, arg, false, &o->tm_duration);
    case 'e':
        o->action |= ACT_EVRET;
        return read_duration(argsP, arg, true, &o->ev_duration);
    // -n and -m share one classname buffer: the last of them given supplies the name, cut to 252
    // characters.
    case 'n':
        o->action |= ACT_CLASS;
        copy_cut(o->classname, sizeof o->classname, arg);
        return STEP_OK;
    case 'f': o->action |= ACT_DELETE; return STEP_OK;
    case 'o': argsP->OPTS_opts |= OPT_MOUNT; return read_mount(argsP, arg);
    case 'b':
        // Set at once, so that a record refused later in its parse still leaves the run re-applying.
        g_reapply_policy = 1;
        // Reset again after the whole parse from g_reapply_policy, which stays 1 once any -b has
        // been seen.
        b_is_normal_ingestion = 0;
        return STEP_OK;
    case 'a': argsP->OPTS_opts |= OPT_AUTOCOMMIT; return read_autocommit(arg);
    case 'g':
        argsP->OPTS_opts |= OPT_NODEID;
        // The node id is cut to 1023 characters.
        copy_cut(g_nodeoriginationid, sizeof g_nodeoriginationid, arg);
        return STEP_OK;
    case 'i': argsP->OPTS_opts |= OPT_TIMEOUT; return read_timeout(arg);
    case 'd':
        argsP->OPTS_opts |= OPT_DEBUG;
        g_trace_level = read_level(arg, "debug");
        return STEP_OK;
    case 'l':
        argsP->OPTS_opts |= OPT_LOG;
        g_log_level = read_level(arg, "log");
        return STEP_OK;
    case 's': argsP->OPTS_opts |= OPT_RUNMODE; return read_runmode(argsP, arg);
    case 't': o->action |= ACT_EVTRIGGER; return STEP_OK;
    case 'h':
    case 'c':
        // -h and -c share one holdname buffer: with "-h a -c b" in one text, both the add and the
        // remove use "b", and manage_test_entry adds and then removes it.
        o->action |= opt == 'h' ? ACT_HOLD : ACT_DELHOLD;
        copy_cut(o->holdname, sizeof o->holdname, arg);
        return STEP_OK;
    case 'm':
        o->action |= ACT_XCLASS;
        copy_cut(o->classname, sizeof o->classname, arg);
        return STEP_OK;
    case Q_EXPIRE: o->action |= ACT_QEXPIRE; return STEP_OK;
    case Q_EVENT: o->action |= ACT_QEVENT; return STEP_OK;
    case Q_HOLD: o->action |= ACT_QHOLD; return STEP_OK;
    case Q_CLASS: o->action |= ACT_QCLASS; return STEP_OK;
    case Q_XATTR: o->action |= ACT_QXATTR; return STEP_OK;
    case Q_MD5: o->action |= ACT_QMD5; return STEP_OK;
    case 'v':
        // In a SHOW text -v is a usage error of that record instead of ending the run.
        if (argsP->SHOW_flag)
            break; // a record cannot end the run
        printf("Version info %s - %s\n", progname, kBuildDate);
        exit(0);
    default:
        break;
    }
    // The default case also receives '?' from getopt for an unknown option or a missing argument.
    if (argsP->OPTS_flag)
        fprintf(stderr, "Invalid arguments in OPTS clause of policy rules.\n");
    return STEP_USAGE;
}

// A SHOW text's error: logged as that record's (1605, or 1606 for a text without any action).
int show_error(int number, bool usage_error)
{
    if (number == 1606)
        MW_MSG(WVX_LEVEL_ERROR, 1606,
               "Unspecified document management actions in filelist. Check SHOW clause arguments in policy rule");
    else
        MW_MSG(WVX_LEVEL_ERROR, 1605, "Invalid arguments in SHOW clause of policy rule");
    // Only usage errors mark the run to end with 255; refused values such as a foreign mount do
    // not.
    if (usage_error)
        g_show_usage_error = 1;
    return -1;
}

// Chooses the command form; returns the index of the first option word.
int choose_form(int argc, char **argv, cmdargs_t *argsP)
{
    // A SHOW text carries no form words: its options begin at word 1.
    if (strcmp(argv[0], "SHOW") == 0) {
        argsP->SHOW_flag = 1;
        return 1;
    }
    const char *prog = base_name(argv[0]);
    // TEST reads no options and exits with status 0.
    if (argc >= 2 && strcmp(argv[1], "TEST") == 0) {
        printf("%s TEST only\n", prog);
        exit(0);
    }
    // LIST needs the list file in word 2 and at least one option word after it; options begin at
    // word 3.
    if (argc >= 3 && strcmp(argv[1], "LIST") == 0) {
        argsP->OPTS_flag = 1;
        if (!copy_whole(argsP->filelist, sizeof argsP->filelist, argv[2]))
            usage(argv[0]);
        if (argc < 4) {
            fprintf(stderr, "Too few arguments. Check OPTS clause of policy file.\n");
            usage(argv[0]);
        }
        return 3;
    }
    if (argc >= 3 && strcmp(argv[1], "FILE") == 0) {
        // Set before the options are parsed, so an explicit -d or -l of the FILE command line
        // replaces these levels.
        g_trace_level = 3;
        g_log_level = 3;
        argsP->OPTS_opts |= OPT_DEBUG | OPT_LOG;
        argsP->FILE_flag = 1;
        if (!copy_whole(argsP->filename, sizeof argsP->filename, argv[2]))
            usage(argv[0]);
        if (argc < 4) {
            fprintf(stderr, "Too few arguments\n");
            usage(argv[0]);
        }
        return 3;
    }
    // usage does not return, so this point has no return value.
    fprintf(stderr, "Invalid arguments\n");
    usage(argv[0]);
}

// The FILE form's defaults and the LIST form's required options.
void check_run_options(cmdargs_t *argsP)
{
    if (argsP->FILE_flag) {
        // With no -o, the FILE form takes the mount from COLLECTION_MOUNT and exits with 255 when
        // that variable is unset.
        if (!(argsP->OPTS_opts & OPT_MOUNT)) {
            const char *mount = getenv("COLLECTION_MOUNT");
            if (mount == nullptr) {
                fprintf(stderr, "Must define environment %s or use -o <collection_mount>\n", "COLLECTION_MOUNT");
                exit(255);
            }
            if (!copy_whole(g_coll_mount, sizeof g_coll_mount, mount))
                usage(progname);
            argsP->OPTS_opts |= OPT_MOUNT;
        }
        // Without -a, the FILE form turns autocommit on; without -i it then uses a timeout of 0
        // seconds, so a document needs no rest unchanged.
        if (!(argsP->OPTS_opts & OPT_AUTOCOMMIT)) {
            g_implicit_commit = 1;
            argsP->OPTS_opts |= OPT_AUTOCOMMIT;
        }
        if (g_implicit_commit && !(argsP->OPTS_opts & OPT_TIMEOUT)) {
            g_commit_timeout = 0;
            argsP->OPTS_opts |= OPT_TIMEOUT;
        }
    }
    if (argsP->OPTS_flag) {
        // The LIST form must name the mount and autocommit; with autocommit on it also needs -i.
        if (!(argsP->OPTS_opts & OPT_MOUNT) || !(argsP->OPTS_opts & OPT_AUTOCOMMIT)) {
            fprintf(stderr, "Missing arguments in OPTS clause of policy rules.\n");
            usage(progname);
        }
        if (g_implicit_commit && !(argsP->OPTS_opts & OPT_TIMEOUT)) {
            fprintf(stderr, "Missing arguments in OPTS clause of policy rules. If autocommit is on, timeout must "
                            "be specified\n");
            usage(progname);
        }
    }
}

} // namespace

int scan_parameters(int argc, char **argv, cmdargs_t *argsP)
{
    // These sentinels are set before parsing so that a -r or -e overwrites them; -2 is the same as
    // MGTCLASS_DURATION_NOT_GIVEN.
    argsP->SHOW_opts.tm_duration = -2;
    argsP->SHOW_opts.ev_duration = -1;
    int first = choose_form(argc, argv, argsP);
    const bool show = argsP->SHOW_flag != 0;

    // getopt_long starts afresh with optind 0 and then begins at word 1; the command line's options begin
    // after the form's words, so those are skipped by a first pass that stops at once.
    optind = 0;
    // A SHOW text's errors go through show_error only, so getopt's own messages are silenced.
    opterr = show ? 0 : 1;
    // The parse works on a copy, so getopt's reordering never changes the caller's argv. For
    // example, {"intake","LIST","fl","-o","/m","-a","1"} with first 3 becomes
    // {"intake","-o","/m","-a","1",NULL} and count 5.
    std::vector<char *> words(argv, argv + argc);
    if (first > 1)
        words.erase(words.begin() + 1, words.begin() + first);
    // getopt_long expects argv[argc] to be NULL.
    words.push_back(nullptr);
    const int count = argc - (first - 1);

    int opt;
    while ((opt = getopt_long(count, words.data(), kShortOptions, kLongOptions, nullptr)) != -1) {
        Step step = apply_option(argsP, opt, optarg);
        // On the command line only a duration that is not a number is refused (-1); in a SHOW text
        // the record is logged as 1605 and skipped.
        if (step == STEP_REFUSED)
            return show ? show_error(1605, false) : -1;
        if (step == STEP_USAGE) {
            if (show)
                return show_error(1605, true);
            usage(argv[0]);
        }
    }
    // Because g_reapply_policy is never reset, once any -b has been seen normal ingestion stays
    // off for every later record.
    b_is_normal_ingestion = g_reapply_policy ? 0 : 1;
    check_run_options(argsP);
    // The LIST command line names no per-document action; each record's SHOW text supplies its
    // own.
    if (argsP->OPTS_flag)
        return 0;
    // ACT_TEST_MASK includes the query bits, so "--qmd5" alone passes; a FILE command line or SHOW
    // text without any ingest, test or query bit fails here.
    if ((argsP->SHOW_opts.action & (ACT_INGEST_MASK | ACT_TEST_MASK)) == 0) {
        if (show)
            return show_error(1606, true);
        fprintf(stderr, "Unspecified action. Check arguments\n");
        usage(argv[0]);
    }
    return 0;
}

void usage(const char *prog)
{
    // Without a program name, "intake" is shown.
    const char *name = base_name(prog != nullptr ? prog : "intake");
    fprintf(stderr, "usage: %s LIST  filelist  collection_mount  autocommit [optional OPTS args]", name);
    fprintf(stderr, "\t OR\nusage: %s FILE  path  options\n", name);
    fprintf(stderr, "\nArguments for the SHOW clause\n");
    print_option("-r", "--tmret", "duration", "time-based retention in seconds. ");
    print_option("-e", "--evret", "duration", "event-based retention in seconds. ");
    print_option("-n", "--class", "classname",
                 "set management classname only, does not do any retention value mapping. ");
    print_option("-f", "--delete", "", "deletes file. ");
    fprintf(stderr, "\nArguments for the OPTS clause\n");
    print_option("-o", "--mount", "mount", "collection mount point ");
    print_option("-i", "--timeout", "timeout", "commit timeout value in minutes when autocommit is on ");
    print_option("-a", "--autocommit", "0/1", "automatically commit files. On = 1, Off = 0 ");
    print_option("-b", "--reapply", "", "reapplies policies on files ");
    print_option("-s", "--runmode", "", "specifies whether this invocation was part of a 'list' or 'scan' ");
    print_option("-d", "--debug", "[debug_level]", "default=MIN, OFF=0, MIN=1, MID=2, MAX=3 ");
    print_option("-l", "--log", "[log_level]", "default=INFO, OFF=0, ERROR=1, WARN=2, INFO=3 ");
    fprintf(stderr, "\nOther arguments\n");
    print_option("", "--help", "", "usage menu.");
    fprintf(stderr, "\nAdditional test options for FILE command\n");
    print_option("-t", "--evtrigger", "", "trigger(signal) event. ");
    print_option("-h", "--hold", "holdname", "set hold named holdname. ");
    print_option("-c", "--delhold", "holdname", "clear or delete a hold. ");
    print_option("-m", "--xclass", "classname", "set management class as classname and associate retention value. ");
    fprintf(stderr, "\nQuery options for the FILE command\n");
    print_option("", "--qhold", "", "get deletion hold info.");
    print_option("", "--qexpire", "", "get retention epoch and duration value. ");
    print_option("", "--qevent", "", "event-based retention information.");
    print_option("", "--qclass", "", "gets management class information from configuration file. ");
    print_option("", "--qmd5", "", "gets the md5 checksum stored in extended attributes. ");
    print_option("", "--qxattr", "", "view all extended attribute names of this file");
    fprintf(stderr, "The FILE command is for developer testing support so that I (not you) can test individual "
                    "files\nwith the same commands that dornsweep will use in this execution.\n");
    fprintf(stderr, "\nIf you are writing the policy manually, please be sure to follow\nthe spec on the use of "
                    "OPTS and SHOW clauses. The OPTS clause is meant for collection-wide\nparameters while the SHOW "
                    "clause is for the document management parameters.\n\n");
    // 255 is also the status a run ends with after a SHOW usage error.
    exit(255);
}

void copy_optargs(entry_t *file_entry, const entryopts_t *opts)
{
    // The action and the four times are always replaced.
    file_entry->opts.action = opts->action;
    file_entry->opts.tm_duration = opts->tm_duration;
    file_entry->opts.tm_epoch = opts->tm_epoch;
    file_entry->opts.ev_duration = opts->ev_duration;
    file_entry->opts.ev_epoch = opts->ev_epoch;
    // A name is copied only when one was given, so an empty name keeps whatever name the entry
    // already holds.
    if (opts->holdname[0] != '\0')
        copy_cut(file_entry->opts.holdname, sizeof file_entry->opts.holdname, opts->holdname);
    if (opts->classname[0] != '\0')
        copy_cut(file_entry->opts.classname, sizeof file_entry->opts.classname, opts->classname);
}
