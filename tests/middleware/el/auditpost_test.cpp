// auditpost end to end inside the sandbox (node "nodeA", collections c1 and c2): its command line, the
// records it sends and the real audit-parsing library reading them back, its logs and its failures.
#include "raw_log_reader.h"
#include "run_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The installed tool inside the sandbox; auditpost() puts it in front of the arguments as the
// program to run.
const char kAuditpost[] = "/opt/osprel/vemk/bin/auditpost";
const char kC1[] = "/vemk_collections/c1";
const char kC2[] = "/vemk_collections/c2";
// Raw logs for node nodeA, in the double-slash form that build_collection_raw_log gives.
const std::string kC1RawLog = "//vemk_collections/c1/utility/raw_logs/nodeA.rawlog";
const std::string kC2RawLog = "//vemk_collections/c2/utility/raw_logs/nodeA.rawlog";
// The tool's message and trace logs for c1: the mount path is appended under the log root, hence
// the two slashes, followed by the node and the log file.
const std::string kC1MsgLog = "/vemk_utility/log/KWZID/el//vemk_collections/c1/nodeA/logs/loginsert_log.txt";
const std::string kC1TrcLog = "/vemk_utility/log/KWZID/el//vemk_collections/c1/nodeA/ffdc/loginsert_trace.txt";

// Compared byte for byte with standard error on -h, so any change to the tool's help text has to
// be made here too.
const char kHelp[] =
    "\nauditpost - a utility to allow VEMK middleware components to insert Audit events into the VEMK Audit Log"
    "\n\nUsage: auditpost [options] \n\nOptions:"
    "\n\n  -c\tcomponent name - the name of the component logging this Audit event"
    "\n\n  -g\t(optional) group id (GID)"
    "\n\n  -h\thelp - lists this help text"
    "\n\n  -l\t(optional) list of key/value pairs: separated by spaces and enclosed in\n\t double-quotes"
    "\n\n  -m\tcollection mount point"
    "\n\n  -a\tWrites to audit logs for all collections. Takes no arguments"
    "\n\n  -p\t(optional) path to the file referenced by this event"
    "\n\n  -r\t(optional) reason code for this event - negative codes enclosed in\n\t double-quotes"
    "\n\n  -t\tevent type - must start with 'QDO_EVENT_EXT_' "
    "\n\n  -u\t(optional) user id (UID)"
    "\n\n  -n\t(optional) node id (node ip address). If not specified, it will be looked up."
    "\n\nExamples:\n\n  The following command logs an 'QDO_EVENT_EXT_WLM_NODE_RESTART' audit event from the 'wlm' "
    "component for collection with mount point '/collection1/data/' and custom list of fields: "
    "'failedNode=node07.archive.example retryAttempt=2':\n\n"
    "    auditpost -c wlm -t QDO_EVENT_EXT_WLM_NODE_RESTART -m /collection1/data/ -l "
    "\"failedNode=node07.archive.example retryAttempt=2\"\n\n\n"
    "  The following command logs an 'QDO_EVENT_EXT_FOO' audit event from the 'foo' component for collection "
    "with mount point '/collection1/data/', return code '-1', uid '11', gid '11', path "
    "'/collection1/data/foo/bar', and custom list of fields: 'foo=bar':\n\n"
    "    auditpost -c foo -t QDO_EVENT_EXT_FOO -m /collection1/data/ -l \"foo=bar\" -r \"-1\" -u 11 -g 11 "
    "-p /collection1/data/foo/bar\n\n";
// Printed on standard output when no argument is given, and appended to standard error after
// kRequired.
const char kHint[] = "\n-auditpost: To display help, type: auditpost -h\n";
// No trailing newline: kHint, which starts with one, ends the line when both are printed.
const char kRequired[] = "\n-auditpost: Options -c, -t, and -a or -m are required.";
const char kBadType[] = "\n-auditpost: Type value must begin with QDO_EVENT_EXT_\n";

// Takes args by value so that inserting the program path leaves the caller's vector alone; env
// holds extra NAME=value entries for the run.
RunResult auditpost(std::vector<std::string> args, const std::vector<std::string> &env = {})
{
    args.insert(args.begin(), kAuditpost);
    return run_capture(args, env);
}

// Creates or truncates the file; a failed open writes nothing and is not reported.
void write_file(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// Every message and trace is written: the sandbox's collection.xml traces at DEBUG_MIN only.
void trace_everything(const std::string &collection)
{
    write_file(collection + "/utility/config/collection.xml",
               "<collection><logginglevel>3</logginglevel><tracinglevel>3</tracinglevel></collection>\n");
}

// The size check comes first so that the offset text.size() - end.size() cannot wrap below zero.
bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One command line with its expected standard output, standard error and exit status.
struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// Rows that end in an error send nothing. -h is answered ahead of missing required options and a
// later unknown letter. "-1" after -r is taken as the value, not as an option, and words that are
// not options are skipped.
TEST(Auditpost, CommandLine)
{
    const std::string T = "QDO_EVENT_EXT_TEST";
    const Case cases[] = {
        {"no argument", {}, kHint, "", 0},
        {"help", {"-h"}, "", kHelp, 0},
        {"help after options, required ones missing", {"-c", "foo", "-h", "-z"}, "", kHelp, 0},
        {"missing value", {"-t", T, "-c"}, "", "\n-auditpost: Option -c requires an operand\n", 1},
        {"unknown letter", {"-c", "foo", "-z", "-t", T}, "", "\n-auditpost: Unsupported option: -z\n", 1},
        {"no -m or -a", {"-c", "foo", "-t", T}, "", std::string(kRequired) + kHint, 1},
        {"no -c", {"-t", T, "-m", kC1}, "", std::string(kRequired) + kHint, 1},
        {"no -t", {"-c", "foo", "-m", kC1}, "", std::string(kRequired) + kHint, 1},
        {"type without the prefix", {"-c", "foo", "-t", "EVENT_X", "-m", kC1}, "", kBadType, 1},
        {"prefix only in the middle", {"-c", "foo", "-t", "X_QDO_EVENT_EXT_Y", "-m", kC1}, "", kBadType, 1},
        {"negative reason code as one word", {"-c", "foo", "-t", T, "-m", kC1, "-r", "-1"}, "", "", 0},
        {"-a wins over -m", {"-c", "foo", "-t", T, "-a", "-m", "/nowhere"},
         "Inserting event for collection '/vemk_collections/c1'\n"
         "Inserting event for collection '/vemk_collections/c2'\n", "", 0},
        {"other words ignored, -d accepted", {"word", "-d", "-c", "foo", "-t", T, "-m", kC1, "last"}, "", "", 0},
    };
    for (const Case &c : cases) {
        RunResult r = auditpost(c.args);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
    }
    // c1 got the events of the -r, -a and last rows, c2 that of the -a row.
    const std::string sent = "type=QDO_EVENT_EXT_TEST component=foo colmnt=/vemk_collections/c1 nodeid=nodeA";
    // Only the successful rows add records to c1: the -r row with rc=-1, the -a row and the last
    // row, in that order.
    EXPECT_EQ(user_texts(kC1RawLog), (std::vector<std::string>{sent + " rc=-1", sent, sent}));
    // c2 gets a record only from the -a row, where the -m /nowhere given alongside is not used.
    EXPECT_EQ(user_texts(kC2RawLog).size(), 1u);
}

TEST(Auditpost, RecordWithEveryOptionReadBack)
{
    // The options come in reverse, yet the text still follows the fixed item order, and -n sets
    // both the nodeid item and the raw log's file name.
    RunResult r = auditpost({"-l", "k=v z=2", "-r", "-7", "-g", "12", "-u", "11", "-p", "/vemk_collections/c1/doc.pdf",
                             "-n", "nodeB", "-m", kC1, "-t", "QDO_EVENT_EXT_ALL", "-c", "comp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(user_texts("//vemk_collections/c1/utility/raw_logs/nodeB.rawlog"),
              std::vector<std::string>{"type=QDO_EVENT_EXT_ALL component=comp colmnt=/vemk_collections/c1 nodeid=nodeB "
                                       "path=/vemk_collections/c1/doc.pdf uid=11 gid=12 rc=-7 k=v z=2"});
}

TEST(Auditpost, EmptyNodeIdStillSends)
{
    // An empty VEMK_NODE_ID makes the node lookup yield nothing. The event is still sent, to a raw
    // log named only ".rawlog".
    RunResult r = auditpost({"-c", "foo", "-t", "QDO_EVENT_EXT_X", "-m", kC1}, {"VEMK_NODE_ID="});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(user_texts("//vemk_collections/c1/utility/raw_logs/.rawlog"),
              std::vector<std::string>{"type=QDO_EVENT_EXT_X component=foo colmnt=/vemk_collections/c1 nodeid="});
}

TEST(Auditpost, AllCollectionsSkipsAPlainFile)
{
    // A plain file is listed as a mount. The tool still prints its Inserting line for it and exits
    // 0, and the file's content stays as written.
    write_file("/vemk_collections/plain", "not a collection\n");
    write_file("/vemk_utility/config/collections.middleware.xml",
               "<collections>\n"
               "  <collection name=\"c1\" mount=\"/vemk_collections/c1\" regime=\"1\"/>\n"
               "  <collection name=\"plain\" mount=\"/vemk_collections/plain\" regime=\"1\"/>\n"
               "  <collection name=\"c2\" mount=\"/vemk_collections/c2\" regime=\"1\"/>\n"
               "</collections>\n");
    // Traces c2 fully so that its trace log receives the success line checked below.
    trace_everything(kC2);
    // The earlier size is kept because c1's raw log may already hold records; growth alone shows
    // that one was added.
    const std::string c1_before = read_file(kC1RawLog);
    RunResult r = auditpost({"-c", "WLM", "-t", "QDO_EVENT_EXT_MANAGING_COLLECTIONS", "-a"});
    EXPECT_EQ(r.out, "Inserting event for collection '/vemk_collections/c1'\n"
                     "Inserting event for collection '/vemk_collections/plain'\n"
                     "Inserting event for collection '/vemk_collections/c2'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(user_texts(kC2RawLog).back(),
              "type=QDO_EVENT_EXT_MANAGING_COLLECTIONS component=WLM colmnt=/vemk_collections/c2 nodeid=nodeA");
    EXPECT_GT(read_file(kC1RawLog).size(), c1_before.size());
    EXPECT_EQ(read_file("/vemk_collections/plain"), "not a collection\n");
    // Each collection's event is logged in that collection's own logs.
    EXPECT_NE(read_file("/vemk_utility/log/KWZID/el//vemk_collections/c2/nodeA/ffdc/loginsert_trace.txt")
                  .find("Success logging audit message 'type=QDO_EVENT_EXT_MANAGING_COLLECTIONS component=WLM "
                        "colmnt=/vemk_collections/c2 nodeid=nodeA' to file "
                        "'//vemk_collections/c2/utility/raw_logs/nodeA.rawlog'"),
              std::string::npos);

    // A list that cannot be read is a failure, reported on standard error (after what the tool printed).
    unlink("/vemk_utility/config/collections.middleware.xml");
    // With the list file gone, nothing goes to standard output and the exit status is 255.
    r = auditpost({"-c", "WLM", "-t", "QDO_EVENT_EXT_MANAGING_COLLECTIONS", "-a"});
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ends_with(r.err, "\nError retrieving list of all collection mountpoints on the system.\n")) << r.err;
    EXPECT_EQ(r.status, 255);
}

TEST(Auditpost, LogsAndAuditFailure)
{
    // Full tracing so that the trace log records the success line of the first run.
    trace_everything(kC1);
    RunResult ok = auditpost({"-c", "foo", "-t", "QDO_EVENT_EXT_X", "-m", kC1});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(read_file(kC1TrcLog).find("Success logging audit message"), std::string::npos);

    RunResult failed = auditpost({"-c", "foo", "-t", "QDO_EVENT_EXT_X", "-m", kC1}, {"VEMK_AUDIT_FAIL_OPEN=1"});
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(failed.err, "");
    // Messages carry EL, the tool's process id and the message number, so the expected id is built
    // from the pid that run_capture returns.
    const std::string msg_id = "EL" + std::to_string(failed.pid) + " KWZID7008E";
    const std::string msg_log = read_file(kC1MsgLog);
    EXPECT_NE(msg_log.find(msg_id), std::string::npos) << msg_log;
    EXPECT_NE(msg_log.find("Unable to insert audit event."), std::string::npos) << msg_log;
    EXPECT_NE(read_file(kC1TrcLog).find("Error opening communication channel with audit"), std::string::npos);
}

TEST(Auditpost, UnreadableLevels)
{
    // The logging level "1x" cannot be read. The event is still inserted with status 0, while
    // standard error and the message log report the failure under KWZID7009E.
    write_file("/vemk_collections/c1/utility/config/collection.xml",
               "<collection><logginglevel>1x</logginglevel><tracinglevel>1</tracinglevel></collection>");
    RunResult r = auditpost({"-c", "foo", "-t", "QDO_EVENT_EXT_X", "-m", kC1});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\nError retrieving logging and tracing levels.\n");
    EXPECT_NE(read_file(kC1MsgLog).find("EL" + std::to_string(r.pid) + " KWZID7009E"), std::string::npos);
}

} // namespace
