// intake's command line and single-document form, run as the program inside the sandbox: the exact texts
// and statuses of the forms and options, the FILE form's actions, queries and failures, and the
// eligibility boundary of autocommit with an injected clock.
#include "intake.h"
#include "intake_test_support.h"
#include "retention.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

using namespace intake_test;

// The first two lines of the usage text; a case that expects usage needs them right after its
// error head.
const std::string kUsageHead = "usage: intake LIST  filelist  collection_mount  autocommit [optional OPTS args]\t OR\n"
                               "usage: intake FILE  path  options\n";

// One invocation of intake: its arguments and environment, and the status and outputs it must
// produce.
struct CliCase {
    const char *name;
    std::vector<std::string> args; // after the program
    std::vector<std::string> env;
    int status;
    std::string out;
    std::string err_head; // the start of standard error; with usage, the usage text follows it
    // Whether the usage text must follow the error head; when this is false, nothing may follow
    // the head.
    bool usage;
};

TEST(IntakeCommandLine, FormsAndOptionsAnswerWithTheirTextsAndStatuses)
{
    const std::string doc = make_doc(fresh_dir("cli"), "doc");
    const std::string list = "/tmp/cli.list";
    // An empty list, so LIST runs that get past parsing have nothing to process.
    write_file(list, "");
    // Several expected texts end with the C library's description of errno: "Success" for
    // autocommit 2, which parses cleanly but is refused; "Invalid argument" for trailing text;
    // "Numerical result out of range" for 99999999999. Debug level 7 still exits 0 without usage,
    // and the 601-character list path prints usage after an empty head.
    const CliCase cases[] = {
        {"probe", {"TEST", "/any/mount"}, {}, 0, "intake TEST only\n", "", false},
        {"probe alone", {"TEST"}, {}, 0, "intake TEST only\n", "", false},
        {"no form", {"bogus", "x"}, {}, 255, "", "Invalid arguments\n", true},
        {"too few words", {"LIST", list}, {}, 255, "", "Too few arguments. Check OPTS clause of policy file.\n", true},
        {"no autocommit", {"LIST", list, "-o", kCol, "-i", "5"}, {}, 255, "",
         "Missing arguments in OPTS clause of policy rules.\n", true},
        {"autocommit without timeout", {"LIST", list, "-o", kCol, "-a", "1"}, {}, 255, "",
         "Missing arguments in OPTS clause of policy rules. If autocommit is on, timeout must be specified\n", true},
        {"autocommit 2", {"LIST", list, "-o", kCol, "-a", "2", "-i", "1"}, {}, 255, "",
         "Invalid flag for autocommit value. Success\n", true},
        {"autocommit with text", {"LIST", list, "-o", kCol, "-a", "1x", "-i", "1"}, {}, 255, "",
         "Invalid flag for autocommit value. Invalid argument\n", true},
        {"timeout with text", {"LIST", list, "-o", kCol, "-a", "1", "-i", "7y"}, {}, 255, "",
         "Invalid integer for timeout value. Invalid argument\n", true},
        {"timeout beyond seconds", {"LIST", list, "-o", kCol, "-a", "1", "-i", "99999999999"}, {}, 255, "",
         "Invalid integer for timeout value. Numerical result out of range\n", true},
        {"bad run mode", {"LIST", list, "-o", kCol, "-a", "0", "-s", "fast"}, {}, 255, "",
         "Invalid argument 'fast' for runmode. Requires 'list' or 'scan'\n", true},
        {"run mode without value", {"LIST", list, "-o", kCol, "-a", "0", "--runmode"}, {}, 255, "",
         "Invalid argument '' for runmode. Requires 'list' or 'scan'\n", true},
        {"unknown option", {"LIST", list, "-o", kCol, "-a", "0", "-x"}, {}, 255, "",
         kIntake + ": invalid option -- 'x'\nInvalid arguments in OPTS clause of policy rules.\n", true},
        {"help", {"LIST", list, "--help"}, {}, 255, "", "Invalid arguments in OPTS clause of policy rules.\n", true},
        {"over-long list path", {"LIST", "/" + std::string(600, 'l'), "-o", kCol, "-a", "0"}, {}, 255, "", "", true},
        {"FILE without mount", {"FILE", doc, "-r", "60"}, {"COLLECTION_MOUNT"}, 255, "",
         "Must define environment COLLECTION_MOUNT or use -o <collection_mount>\n", false},
        {"FILE without action", {"FILE", doc, "-o", kCol}, {}, 255, "", "Unspecified action. Check arguments\n", true},
        {"FILE with a duration that is not a number", {"FILE", doc, "-o", kCol, "-r", "7y"}, {}, 255, "",
         doc + ": Invalid integer value for time-based duration: 7y\n.Invalid argument\n", true},
        {"FILE with an event duration that is not a number", {"FILE", doc, "-o", kCol, "-e", "abc"}, {}, 255, "",
         doc + ": Invalid integer value for event-based duration: abc\nstrtol: Invalid argument\n", true},
        {"debug level 7", {"LIST", list, "-o", kCol, "-a", "0", "-d7"}, {}, 0, "",
         "Invalid integer (7) for debug level . Setting default level\n", false},
    };
    for (const CliCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The program path becomes the first argument, as a shell would pass it.
        std::vector<std::string> args = {kIntake};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r = run(args, c.env);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.substr(0, c.err_head.size()), c.err_head);
        // Only the head of standard error is compared exactly; std::min keeps substr from throwing
        // when the error output is shorter than the head.
        std::string rest = r.err.substr(std::min(c.err_head.size(), r.err.size()));
        if (c.usage) {
            EXPECT_EQ(rest.substr(0, kUsageHead.size()), kUsageHead);
            // Besides the two usage lines, the usage text must also hold the hint for policies
            // written by hand.
            EXPECT_NE(rest.find("\nIf you are writing the policy manually"), std::string::npos);
        } else {
            EXPECT_EQ(rest, "");
        }
    }
    // --version is answered in the FILE form with status 0; rfind at position 0 checks that the
    // output starts with the version prefix.
    Ran version = run({kIntake, "FILE", doc, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Version info " + kIntake + " - Build date: ", 0), 0u) << version.out;
}

// Autocommit takes a document that has rested the commit timeout: 299 seconds are too few, 300 enough.
TEST(IntakeEligibility, CommitTimeoutBoundary)
{
    // A lambda without captures cannot refer to a local variable, so the clock's time lives in a
    // static.
    static time_t now;
    const std::string doc = make_doc(fresh_dir("boundary"), "doc");
    struct stat st;
    ASSERT_EQ(lstat(doc.c_str(), &st), 0);
    // These are the globals that check_eligible_candidate reads: the mount, autocommit switched on
    // and a 300-second timeout.
    snprintf(g_coll_mount, sizeof g_coll_mount, "%s", kCol.c_str());
    g_implicit_commit = 1;
    g_commit_timeout = 300;
    intake_clock = [] { return now; };
    entry_t entry{};
    snprintf(entry.path, sizeof entry.path, "%s", doc.c_str());
    int eligible = -1;
    // The clock is pinned to the document's ctime, so 299 and 300 seconds of rest are exact,
    // however long the test takes.
    now = st.st_ctime + 299;
    ASSERT_EQ(check_eligible_candidate(&entry, &eligible), 0);
    EXPECT_EQ(eligible, 0);
    now = st.st_ctime + 300;
    ASSERT_EQ(check_eligible_candidate(&entry, &eligible), 0);
    EXPECT_EQ(eligible, 1);
    // An eligible check also records the document's inode, which matches lstat.
    EXPECT_EQ(entry.inode_num, st.st_ino);
    // With autocommit off, the same rested document is not eligible.
    g_implicit_commit = 0;
    EXPECT_EQ(check_eligible_candidate(&entry, &eligible), 0);
    EXPECT_EQ(eligible, 0);
    // The checks on their own leave no ingest error mark.
    EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "(absent)");
}

// The FILE form: the ingestion of one document, handed to premigration only (the index list is not opened:
// 1632), and its failures.
TEST(IntakeFile, IngestsOneDocumentAndHandsOverItsPremigrationList)
{
    const std::string dir = fresh_dir("file");
    // The apostrophe in the name makes the premigration list quote the path with double quotes, as
    // the expected list shows.
    const std::string doc = make_doc(dir, "it's");
    const std::string hsm = kIc + "/hsm/hsm_FILE";
    // Each Tail sees only what is written after it is made, so the checks cover this run alone.
    Tail messages(kMsgLog), journal(journal_path());
    // Here the mount comes from COLLECTION_MOUNT instead of -o.
    Ran r = run({kIntake, "FILE", doc, "-r", "60"}, {"COLLECTION_MOUNT=" + kCol});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(messages.ids(), std::vector<std::string>{"1632E"});
    EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "0");
    // The journal shows the tag emission, then the premigration command with its list, then the
    // list's single entry.
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"emit_member_tag", "hqvmigrate\t-Premigrate\t-Filelist=" + hsm,
                                                         "hqvmigrate:entry\t\"" + doc + "\""}));
    // Tracing is on (the FILE form traces at DEBUG_MAX): the list stays for examination.
    EXPECT_EQ(read_file(hsm), "\"" + doc + "\"\n");

    // A failing ingestion (its commit refused after the eligibility test): 1110000, status 255, the list
    // left in place unhanded.
    const std::string failing = make_doc(dir, "failing");
    Tail messages2(kMsgLog), journal2(journal_path());
    // The fault setting makes the third control call fail.
    r = run({kIntake, "FILE", failing, "-r", "60", "-o", kCol}, {"DORN_FAULT_FCNTL_FAIL_AT=3"});
    EXPECT_EQ(r.status, 255);
    std::vector<std::string> ids = messages2.ids();
    // Only the last three ids are compared; the assertion keeps the iterator arithmetic within the
    // vector.
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()),
              (std::vector<std::string>{"1619E", "1626E", "1110000E"}));
    EXPECT_EQ(xattr(failing, "archive.RMingesterror"), "-1");
    // Only the tag emission is journaled: the list is never handed to hqvmigrate.
    EXPECT_EQ(journal2.text(), "emit_member_tag\n");
    struct stat st;
    EXPECT_EQ(stat(hsm.c_str(), &st), 0);

    // A document that cannot be opened: 1600 and 255 before any list is opened.
    unlink(hsm.c_str());
    Tail messages3(kMsgLog);
    r = run({kIntake, "FILE", dir + "/missing", "-r", "60", "-o", kCol});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(messages3.ids(), std::vector<std::string>{"1600E"});
    EXPECT_NE(stat(hsm.c_str(), &st), 0);
    // Nor is a symbolic link followed to a document.
    symlink(doc.c_str(), (dir + "/link").c_str());
    r = run({kIntake, "FILE", dir + "/link", "-r", "60", "-o", kCol});
    // The link is refused with status 255.
    EXPECT_EQ(r.status, 255);
}

// Test actions and queries run in their fixed order and answer in the trace log.
TEST(IntakeFile, TestActionsAndQueries)
{
    const std::string dir = fresh_dir("queries");
    // The content "abc" gives the well-known MD5 test value checked below.
    const std::string doc = make_doc(dir, "doc", "abc");
    // A service class file defining gold, which -m gold assigns later.
    write_file("/" + kCol + "/utility/config/.qdo.serviceclasses",
               "classname;time_based_retention;event_based_retention;event_based_flag;\ngold;100;0;0\n");
    // Keeps the trace lines from intake_actions.cpp that contain ": ", cut to start at the
    // document's path so that the log's line prefix drops out.
    auto traces = [&doc](const Tail &t) {
        std::vector<std::string> answers;
        for (const std::string &line : t.lines())
            if (line.find(": ") != std::string::npos && line.find("intake_actions.cpp") != std::string::npos)
                answers.push_back(line.substr(line.find(doc)));
        return answers;
    };
    // Without expiration the queries end at once.
    Tail t1(kTrcLog);
    EXPECT_EQ(run({kIntake, "FILE", doc, "-o", kCol, "--qexpire", "--qmd5"}).status, 0);
    EXPECT_EQ(traces(t1), std::vector<std::string>{doc + ": expiration was not set for file"});

    Tail t2(kTrcLog);
    EXPECT_EQ(run({kIntake, "FILE", doc, "-o", kCol, "-e", "86400", "-h", "H1", "--qevent", "--qhold", "--qmd5"})
                  .status,
              0);
    // The answers arrive as event info, hold, then checksum; the event details sit on untagged
    // lines, so they are searched for in the full text.
    std::vector<std::string> got = traces(t2);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], doc + ": event-based retention info:");
    EXPECT_NE(t2.text().find("event duration:  86400\n"), std::string::npos);
    EXPECT_NE(t2.text().find("event epoch:     not started\n"), std::string::npos);
    EXPECT_NE(t2.text().find("event triggered: no\n"), std::string::npos);
    EXPECT_EQ(got[1], doc + ": hold[0] = H1");
    EXPECT_EQ(got[2], doc + ": md5sum: 900150983cd24fb0d6963f7d28e17f72");

    Tail t3(kTrcLog), events(kCol + "/utility/raw_logs/node1.rawlog");
    // -t triggers the event, -h H2 places a hold and -c H2 releases it, and -m gold assigns the
    // class; the queries then report the result.
    EXPECT_EQ(run({kIntake, "FILE", doc, "-o", kCol, "-t", "-h", "H2", "-c", "H2", "-m", "gold", "--qexpire", "--qhold",
                   "--qclass", "--qxattr"})
                  .status,
              0);
    std::vector<std::string> kinds;
    // Lists each event kind in order of appearance, collapsing consecutive repeats; only the first
    // three are compared, so a class event may follow or be absent.
    for (const std::string &line : events.lines())
        for (const char *kind : {"EVENT_TRIGGER_CONFIRM", "ADDHOLD_CONFIRM", "REMOVEHOLD_CONFIRM", "MGMTCLASS"})
            if (line.find(kind) != std::string::npos && (kinds.empty() || kinds.back() != kind))
                kinds.push_back(kind);
    // std::min keeps the slice within kinds when fewer than three kinds were found.
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + std::min<size_t>(3, kinds.size())),
              (std::vector<std::string>{"EVENT_TRIGGER_CONFIRM", "ADDHOLD_CONFIRM", "REMOVEHOLD_CONFIRM"}));
    got = traces(t3);
    ASSERT_GE(got.size(), 5u);
    // The trigger gave the document an expiration, so --qexpire now reports a date.
    EXPECT_NE(got[0].find(": file expires on "), std::string::npos) << got[0];
    EXPECT_EQ(got[1], doc + ": Time-based retention info:");
    // Only H1 remains, since H2 was placed and released in the same run.
    EXPECT_EQ(got[2], doc + ": hold[0] = H1");
    // The class answer's tagged line is empty after the path; the class name appears on a
    // following line.
    EXPECT_EQ(got[3], doc + ": ");
    EXPECT_NE(t3.text().find("Management Class:     gold\n"), std::string::npos);
    // The --qxattr answer reports the attributes it found.
    EXPECT_NE(got[4].find(": found "), std::string::npos) << got[4];
}

} // namespace
