// auditpost: inserts one audit event from the command line into the raw audit log of one collection or of
// every collection of the system. Scripts and the collection manager run it; its exit status tells whether
// the event reached the audit library (0), the command line was wrong (1) or an insertion failed (255).
#include "el_logging.h"
#include "mw_uniquenodeid.h"
#include "qdo_log_event.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Every text names the program by this name, whatever name it was started under.
const char kProgram[] = "auditpost";

constexpr int kExitUsage = 1;
constexpr int kExitFailed = 255;

// Sample node host name of the first help example.
#define HELP_SAMPLE_HOST "node07.archive.example"

void print_help()
{
    fprintf(stderr,
            "\n%s - a utility to allow VEMK middleware components to insert Audit events into the VEMK Audit Log"
            "\n\nUsage: %s [options] \n\nOptions:"
            "\n\n  -c\tcomponent name - the name of the component logging this Audit event"
            "\n\n  -g\t(optional) group id (GID)"
            "\n\n  -h\thelp - lists this help text"
            "\n\n  -l\t(optional) list of key/value pairs: separated by spaces and enclosed in\n\t double-quotes"
            "\n\n  -m\tcollection mount point"
            "\n\n  -a\tWrites to audit logs for all collections. Takes no arguments"
            "\n\n  -p\t(optional) path to the file referenced by this event"
            "\n\n  -r\t(optional) reason code for this event - negative codes enclosed in\n\t double-quotes"
            "\n\n  -t\tevent type - must start with '%s' "
            "\n\n  -u\t(optional) user id (UID)"
            "\n\n  -n\t(optional) node id (node ip address). If not specified, it will be looked up."
            "\n\nExamples:\n\n  The following command logs an 'QDO_EVENT_EXT_WLM_NODE_RESTART' audit event from the 'wlm'"
            " component for collection with mount point '/collection1/data/' and custom list of fields: "
            "'failedNode=" HELP_SAMPLE_HOST " retryAttempt=2':\n\n"
            "    auditpost -c wlm -t QDO_EVENT_EXT_WLM_NODE_RESTART -m /collection1/data/ -l "
            "\"failedNode=" HELP_SAMPLE_HOST " retryAttempt=2\"\n\n\n"
            "  The following command logs an 'QDO_EVENT_EXT_FOO' audit event from the 'foo' component for"
            " collection with mount point '/collection1/data/', return code '-1', uid '11', gid '11', path"
            " '/collection1/data/foo/bar', and custom list of fields: 'foo=bar':\n\n"
            "    auditpost -c foo -t QDO_EVENT_EXT_FOO -m /collection1/data/ -l \"foo=bar\" -r \"-1\""
            " -u 11 -g 11 -p /collection1/data/foo/bar\n\n",
            kProgram, kProgram, QDO_EVENT_TYPE_PREFIX);
}

void print_help_hint(FILE *to) { fprintf(to, "\n-%s: To display help, type: %s -h\n", kProgram, kProgram); }

// One event to every collection, each logged in that collection's own log files.
int insert_for_all(qdo_log_event *event)
{
    return insertEventForAllCollections(event, 1) == 0 ? 0 : kExitFailed;
}

int insert_for_one(qdo_log_event *event)
{
    initLogs(event->colmnt, event->nodeId);
    int rc = insertEvent(event);
    closeLogs();
    return rc == 0 ? 0 : kExitFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        print_help_hint(stdout);
        return 0;
    }
    qdo_log_event event = {};
    bool all_collections = false;
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, ":c:g:l:m:p:r:t:u:n:dha")) != -1) {
        switch (c) {
        case 'c': event.component = optarg; break;
        case 'g': event.gid = optarg; break;
        case 'l': event.list = optarg; break;
        case 'm': event.colmnt = optarg; break;
        case 'p': event.path = optarg; break;
        case 'r': event.rc = optarg; break;
        case 't': event.type = optarg; break;
        case 'u': event.uid = optarg; break;
        case 'n': event.nodeId = optarg; break;
        case 'a': all_collections = true; break;
        case 'd': break;
        case 'h':
            print_help();
            return 0;
        case ':':
            fprintf(stderr, "\n-%s: Option -%c requires an operand\n", kProgram, optopt);
            return kExitUsage;
        default:
            fprintf(stderr, "\n-%s: Unsupported option: -%c\n", kProgram, optopt);
            return kExitUsage;
        }
    }
    if ((event.colmnt == nullptr && !all_collections) || event.type == nullptr || event.component == nullptr) {
        fprintf(stderr, "\n-%s: Options -c, -t, and -a or -m are required.", kProgram);
        print_help_hint(stderr);
        return kExitUsage;
    }
    if (strncmp(event.type, QDO_EVENT_TYPE_PREFIX, strlen(QDO_EVENT_TYPE_PREFIX)) != 0) {
        fprintf(stderr, "\n-%s: Type value must begin with %s\n", kProgram, QDO_EVENT_TYPE_PREFIX);
        return kExitUsage;
    }
    // The id is used whatever the lookup gave, an empty one included.
    char nodeid[1024];
    if (event.nodeId == nullptr) {
        get_uniquenodeid(nodeid, sizeof nodeid);
        event.nodeId = nodeid;
    }
    return all_collections ? insert_for_all(&event) : insert_for_one(&event);
}
