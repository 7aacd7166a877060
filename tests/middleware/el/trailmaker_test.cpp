// trailmaker end to end inside the sandbox (node "node1"; c1 and c2 are dornfs collections): its command line,
// rotation and validation, the bytes of the three outputs for kernel events and user messages, the commit
// grace period, the audit log's protection, the sanitiser, runs that fail part-way, and two nodes at once.
#include "mw_dorn_helper.h"
#include "raw_log_reader.h"
#include "resume_point.h"
#include "trailmaker_env.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <sys/mount.h>

using namespace tm_env;

namespace {

const std::string kClog = "/tmp/clog";
const std::string kAuditpost = "/opt/osprel/vemk/bin/auditpost";
const char kIds[] = "uid=0 gid=0 euid=0 suid=0 fsuid=0 egid=0 sgid=0 fsgid=0";

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One PATH record's name field, inode, mode and document id (48 hex digits, or none).
struct PathRec {
    PathRec(std::string n, unsigned long i, std::string m = "0100644", std::string x = "")
        : name(std::move(n)), inode(i), mode(std::move(m)), xattr(std::move(x))
    {
    }
    std::string name;
    unsigned long inode;
    std::string mode;
    std::string xattr;
};

// A kernel event at 2023-11-14 22:13:20 UTC: SYSCALL, CWD and one PATH record per name. `call` holds the
// SYSCALL record's own fields (syscall, success, exit, arguments), `ids` the ids.
std::string kernel_event(int serial, const std::string &call, const std::vector<PathRec> &paths,
                         const std::string &ids = kIds)
{
    const std::string head = "msg=audit(1700000000.000:" + std::to_string(serial) + "): ";
    std::string text = "type=SYSCALL " + head + "arch=c000003e " + call + " items=" + std::to_string(paths.size()) +
                       " ppid=1 pid=321 auid=0 " + ids + " tty=pts0 ses=1 comm=\"cat\" exe=\"/usr/bin/cat\" key=(null)\n";
    text += "type=CWD " + head + "cwd=\"/\"\n";
    for (size_t i = 0; i < paths.size(); i++) {
        text += "type=PATH " + head + "item=" + std::to_string(i) + " name=" + paths[i].name +
                " inode=" + std::to_string(paths[i].inode) + " dev=08:01 mode=" + paths[i].mode + " ouid=0 ogid=0";
        if (!paths[i].xattr.empty())
            text += " xattr_info=\"'archive.INdocid'=" + paths[i].xattr + "\"";
        text += "\n";
    }
    return text;
}

// A USER record as the audit library writes it.
std::string user_record(int serial, const std::string &text)
{
    return "type=USER msg=audit(1700000000.000:" + std::to_string(serial) +
           "): pid=9 uid=0 auid=4294967295 ses=4294967295 msg='" + text +
           ": exe=\"/usr/bin/x\" hostname=? addr=? terminal=? res=success'\n";
}

std::string quoted(const std::string &path) { return "\"" + path + "\""; }

std::string alog_line(const std::string &call, const std::string &name, const std::string &ids, const std::string &success,
                      const std::string &exit)
{
    return "\"1\", \"2023-11-14 22:13:20\", \"" + call + "\", \"" + name + "\", \"/usr/bin/cat\", " + ids + ", \"" + success +
           "\", \"" + exit + "\"\n";
}

const std::string kRootIds = "\"0\", \"0\", \"0\", \"0\"";

std::string clog_entry(unsigned long inode, const std::string &name)
{
    char head[64];
    snprintf(head, sizeof head, "%08lx:00000000:%zu!", inode, name.size());
    return head + name + std::string(1, '\0');
}

std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct DornState {
    int append_only = -1;
    time_t expiration = 0;
};

DornState dorn_state(const std::string &path)
{
    DornState s;
    int fd = open(path.c_str(), O_RDONLY);
    int reason = 0;
    if (fd >= 0) {
        get_append_only(fd, &s.append_only, &reason);
        get_expiration_time(fd, &s.expiration, &reason);
        close(fd);
    }
    return s;
}

// A -r file converted whole stays converted: its resume file records it. The tests here convert their raw
// files afresh each time, as an operator does who removes the resume file first.
void forget_conversion(const std::string &raw) { unlink((raw + ".resume").c_str()); }

std::vector<std::string> run_args(const std::string &mount, const std::string &alog, const std::string &raw = "")
{
    std::vector<std::string> args = {"-m", mount, "-a", alog, "-c", kClog};
    if (!raw.empty()) {
        forget_conversion(raw);
        args.push_back("-r");
        args.push_back(raw);
    }
    return args;
}

void auditpost(const std::string &mount, const std::string &list)
{
    RunResult r = run_capture({kAuditpost, "-c", "comp", "-t", "QDO_EVENT_EXT_TEST", "-m", mount, "-l", list});
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string make_data_file(const std::string &mount, const std::string &name)
{
    mkdir((mount + "/data").c_str(), 0755);
    std::string path = mount + "/data/" + name;
    write_file(path, "x");
    return path;
}

unsigned long inode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned long>(st.st_ino) : 0;
}

class Trailmaker : public ::testing::Test {
protected:
    void SetUp() override
    {
        configure(kC1, Settings());
        Settings implicit;
        implicit.implcommit = "true";
        implicit.timeout = "0";
        configure(kC2, implicit);
    }
};

// ---------------------------------------------------------------------------------------------------------------

const char kUsage[] =
    "Usage: /opt/osprel/vemk/bin/trailmaker --mountpoint=mount --auditfile=filename --changefile=filename "
    "[--deletionsfile=filename] [--rawfile=filename]\n\nOptions:\n"
    "  -h, --help          This help screen.\n"
    "  -v, --version       Show version.\n"
    "  -a, --auditfile     Specifies the fully-qualified path of the audit log to create\n"
    "  -c, --changefile    Specifies the fully-qualified path of the change file to create\n"
    "  -d, --deletionsfile Specifies the fully-qualified path of the deletions file to create\n"
    "  -m, --mountpoint    Specifies the mountpoint for this collection.\n"
    "  -D, --debug         Keeps a copy of the rotated logs around.\n"
    "  -o, --output        Save output of sanitized file to <outfile> instead of original audit file.\n"
    "  -r, --rawfile       Optionally specify a specific raw log file to convert.\n\n";

TEST_F(Trailmaker, CommandLineErrorsTouchNothing)
{
    auditpost(kC1, "k=v");
    const std::string live_before = read_file(live_log(kC1));
    const std::string invalid = std::string("\nInvalid option specified.\n") + kUsage;
    auto required = [](char c) { return std::string("\nRequired option '") + c + "' not specified.\n" + kUsage; };
    const std::string A = kC1 + "/audit/cli.log";
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"help", {"-h", "-m", kC1, "-a", A, "-c", kClog}, kUsage},
        {"long help", {"--help"}, kUsage},
        {"version", {"-m", kC1, "-v", "-a", A, "-c", kClog}, "trailmaker version 5.03\n"},
        {"unknown option", {"-m", kC1, "-a", A, "-c", kClog, "-x"}, invalid},
        {"unknown long option", {"--mountpoint=" + kC1, "--colour", "-a", A, "-c", kClog}, invalid},
        {"missing argument", {"-a", A, "-c", kClog, "-m"}, invalid},
        {"missing long argument", {"-m", kC1, "-c", kClog, "--auditfile"}, invalid},
        {"neither -m nor -r", {"-a", A, "-c", kClog}, required('m')},
        {"no -c", {"-m", kC1, "-a", A}, required('c')},
        {"no -a", {"-r", "/tmp/raw", "-c", kClog}, required('a')},
    };
    for (const auto &c : cases) {
        TmRun r = trailmaker(c.args);
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.status, 255) << c.name;
    }
    EXPECT_FALSE(exists(kClog));
    EXPECT_FALSE(exists(A));
    EXPECT_FALSE(exists(rotated_log(kC1)));
    EXPECT_EQ(read_file(live_log(kC1)), live_before);
}

TEST_F(Trailmaker, EndToEndOnANewAuditLog)
{
    const std::string alog = kC1 + "/audit/audit.log";
    auditpost(kC1, "first=1");
    // A commit through the retention services' audit hook arrives the same way, as a user message.
    RunResult rm = run_capture({kAuditpost, "-c", "RETENTION MANAGER", "-t", "QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM",
                                "-m", kC1, "-p", kC1 + "/data/doc \"1\"", "-r", "0"});
    ASSERT_EQ(rm.status, 0);
    const time_t before = time(nullptr);
    TmRun r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    const time_t after = time(nullptr);
    ASSERT_EQ(r.status, 0) << r.err << r.messages;

    const std::string lines = read_file(alog);
    const std::string tail = "\"0\", \"0\", \"0\", \"0\", \"N/A\", \"N/A\"\n";
    EXPECT_EQ(count(lines, "\n"), count(lines, tail)) << lines;
    EXPECT_EQ(count(lines, "\", \"EXTERNAL EVENT\", \"type=QDO_EVENT_EXT_TEST component=comp colmnt=/vemk_collections/c1 "
                           "nodeid=node1 first=1\", \"/"),
              1u)
        << lines;
    // The document path holds a blank and quotes: the event text carries it in hex.
    EXPECT_EQ(count(lines, "\"EXTERNAL EVENT\", \"type=QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM component=RETENTION MANAGER "
                           "colmnt=/vemk_collections/c1 nodeid=node1 path=" +
                               hex(kC1 + "/data/doc \"1\"") + " rc=0\""),
              1u)
        << lines;

    // The rotated log stays until the next rotation.
    const std::string first_rotated = read_file(rotated_log(kC1));
    EXPECT_EQ(count(first_rotated, "first=1"), 1u);
    EXPECT_EQ(read_file(live_log(kC1)), "### Audit Log Start ###\n");
    EXPECT_TRUE(exists(kClog));
    EXPECT_TRUE(exists(kClog + "_sync"));
    EXPECT_EQ(read_file(kClog), "");
    EXPECT_NE(count(read_file(getenv("VEMK_JOURNAL")), "hqvmigrate\t-Premigrate\t-Recursive\t" + kC1 + "/audit/\n"), 0u);

    struct stat st;
    ASSERT_EQ(stat((kC1 + "/audit").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0550u);
    ASSERT_EQ(stat(alog.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    DornState s = dorn_state(alog);
    EXPECT_EQ(s.append_only, 1);
    EXPECT_GE(s.expiration, before + 3650L * 86400);
    EXPECT_LE(s.expiration, after + 3650L * 86400);
    RunResult shown = run_capture({"/opt/osprel/vemk/bin/dornstate", alog});
    EXPECT_NE(shown.out.find("appendonly=1 expiration=" + std::to_string(s.expiration)), std::string::npos) << shown.out;

    // The audit log can only grow.
    EXPECT_NE(unlink(alog.c_str()), 0);
    EXPECT_NE(truncate(alog.c_str(), 0), 0);
    EXPECT_LT(open(alog.c_str(), O_WRONLY), 0);
    EXPECT_EQ(read_file(alog), lines);

    sleep(1);
    auditpost(kC1, "second=2");
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    ASSERT_EQ(r.status, 0) << r.messages;
    const std::string grown = read_file(alog);
    EXPECT_EQ(grown.substr(0, lines.size()), lines);
    EXPECT_EQ(count(grown, "second=2\""), 1u);
    EXPECT_EQ(count(read_file(rotated_log(kC1)), "first=1"), 0u);
    EXPECT_EQ(count(read_file(rotated_log(kC1)), "second=2"), 1u);
    EXPECT_GT(dorn_state(alog).expiration, s.expiration);
    EXPECT_EQ(count(read_file(getenv("VEMK_JOURNAL")), "hqvmigrate\t"), 1u);
}

struct FixtureRow {
    const char *name;
    std::string records;
    std::string alog;
    std::string clog_explicit;
    std::string clog_implicit;
    std::string dlog;
};

std::string dlog_line(const std::string &name, const std::string &docid = "00000000000000000000000000000000",
                      const std::string &coreid = "0")
{
    return std::to_string(name.size()) + "!" + name + "\t" + docid + "\t" + coreid + "\n";
}

// Kernel events of Part-style edge cases below the collection mount M, with the outputs they give.
std::vector<FixtureRow> fixture_rows(const std::string &M)
{
    const std::string D = M + "/data/";
    const std::string docid = "01000000" "000102030405060708090a0b0c0d0e0f" "2a000000";
    const std::string hc = D + "audit_health_dummy_file.12345678-1234-1234-1234-123456789abc";
    const std::string none = "00000000000000000000000000000000";
    return {
        {"open: first name, last inode",
         kernel_event(1, "syscall=2 success=yes exit=3 a0=0 a1=241 a2=1b6 a3=0",
                      {{quoted(D + "a"), 0x1111}, {quoted(D + "b"), 0x2222}}),
         alog_line("open", D + "a", kRootIds, "yes", "3"), "", clog_entry(0x2222, D + "a"), ""},
        {"rename: old and new name, first non-zero inode, old name deleted",
         kernel_event(2, "syscall=82 success=yes exit=0 a0=0 a1=0 a2=0 a3=0",
                      {{quoted(D + "a"), 0x10, "0100644", docid}, {quoted(D + "b"), 0}}),
         alog_line("rename", D + "b", kRootIds, "yes", "0"), "", clog_entry(0x10, D + "b"),
         dlog_line(D + "a", "03020100070605040b0a09080f0e0d0c", "42")},
        {"rename with one name only",
         kernel_event(3, "syscall=82 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {{quoted(D + "a"), 0x10}}),
         alog_line("rename", D + "a", kRootIds, "yes", "0"), "", "", dlog_line(D + "a")},
        {"chmod 0644 to 0444 commits explicitly",
         kernel_event(4, "syscall=90 success=yes exit=0 a0=0 a1=124 a2=0 a3=0", {{quoted(D + "c"), 0x33}}),
         alog_line("chmod", D + "c", kRootIds, "yes", "0"), clog_entry(0x33, D + "c"), clog_entry(0x33, D + "c"), ""},
        {"chmod 0644 to 0644 does not",
         kernel_event(5, "syscall=90 success=yes exit=0 a0=0 a1=1a4 a2=0 a3=0", {{quoted(D + "c"), 0x33}}),
         alog_line("chmod", D + "c", kRootIds, "yes", "0"), "", "", ""},
        {"fchmodat 0600 to 0400",
         kernel_event(6, "syscall=268 success=yes exit=0 a0=0 a1=0 a2=100 a3=0", {{quoted(D + "c"), 0x33, "0100600"}}),
         alog_line("fchmodat", D + "c", kRootIds, "yes", "0"), clog_entry(0x33, D + "c"), clog_entry(0x33, D + "c"), ""},
        {"failed removal of the health-check file",
         kernel_event(7, "syscall=87 success=no exit=-2 a0=0 a1=0 a2=0 a3=0", {{quoted(hc), 0x44}}),
         alog_line("unlink", hc, kRootIds, "no", "-2"), "", "", ""},
        {"successful removal of the health-check file",
         kernel_event(8, "syscall=87 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {{quoted(hc), 0x44}}),
         alog_line("unlink", hc, kRootIds, "yes", "0"), "", "", dlog_line(hc)},
        {"version digits 00000001 are no document id",
         kernel_event(9, "syscall=263 success=yes exit=0 a0=0 a1=0 a2=0 a3=0",
                      {{quoted(D + "d"), 0x55, "0100644", "00000001" "000102030405060708090a0b0c0d0e0f" "2a000000"}}),
         alog_line("unlinkat", D + "d", kRootIds, "yes", "0"), "", "", dlog_line(D + "d")},
        {"ids from 2^31 print negative",
         kernel_event(10, "syscall=87 success=no exit=-13 a0=0 a1=0 a2=0 a3=0", {{quoted(D + "d"), 0x55}},
                      "uid=2147483648 gid=4294967294 euid=1 suid=1 fsuid=4294967295 egid=1 sgid=1 fsgid=2147483647"),
         alog_line("unlink", D + "d", "\"-2147483648\", \"-1\", \"-2\", \"2147483647\"", "no", "-13"), "", "",
         dlog_line(D + "d")},
        {"a quoted name is escaped in the audit log only",
         kernel_event(11, "syscall=2 success=yes exit=3 a0=0 a1=0 a2=0 a3=0", {{hex(D + "q\"x"), 0x66}}),
         alog_line("open", D + "q\\\"x", kRootIds, "yes", "3"), "", clog_entry(0x66, D + "q\"x"), ""},
        {"a system-time call without a name",
         kernel_event(12, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {}),
         alog_line("settimeofday", "", kRootIds, "yes", "0"), "", "", ""},
        {"a name continuing the data directory's name is audited only",
         kernel_event(13, "syscall=87 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {{quoted(M + "/database/x"), 0x77}}),
         alog_line("unlink", M + "/database/x", kRootIds, "yes", "0"), "", "", ""},
        {"outside the collection: nothing",
         kernel_event(14, "syscall=87 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {{quoted("/etc/x"), 0x77}}), "", "", "", ""},
    };
}

// Kernel events through -r, in both kinds of collection: the exact bytes of each output. All rows go
// through one run per collection, each row's output following the previous row's.
TEST_F(Trailmaker, KernelEventsGiveExactOutputs)
{
    for (const std::string &mount : {kC1, kC2}) {
        const bool implicit = mount == kC2;
        SCOPED_TRACE(implicit ? "implicit commit" : "explicit commit");
        for (const char *name : {"a", "b", "c", "d", "q\"x"})
            make_data_file(mount, name);
        std::string records, alog_expected, clog_expected, dlog_expected;
        for (const FixtureRow &row : fixture_rows(mount)) {
            records += row.records;
            alog_expected += row.alog;
            clog_expected += implicit ? row.clog_implicit : row.clog_explicit;
            dlog_expected += row.dlog;
        }
        write_file("/tmp/raw", rotated(records));
        const std::string alog = mount + "/audit/fixture.log";
        TmRun r = trailmaker(run_args(mount, alog, "/tmp/raw"), {}, mount);
        EXPECT_EQ(r.status, 0) << r.messages;
        EXPECT_EQ(read_file(alog), alog_expected);
        EXPECT_EQ(read_file(kClog), clog_expected);
        EXPECT_EQ(read_file(kClog + "_sync"), dlog_expected);
        EXPECT_TRUE(exists("/tmp/raw")) << "a -r file stays";
        // Its resume file records the whole file converted: the same file given again writes nothing.
        std::vector<std::string> again = {"-m", mount, "-a", alog, "-c", kClog, "-r", "/tmp/raw"};
        r = trailmaker(again, {}, mount);
        EXPECT_EQ(r.status, 0) << r.messages;
        EXPECT_EQ(message_count(r.messages, "7020I", "Raw log /tmp/raw has been converted already; nothing is written. "
                                                     "Its resume file /tmp/raw.resume records it."),
                  1u)
            << r.messages;
        EXPECT_EQ(read_file(alog), alog_expected);
    }
}

// A log without its marker lines is converted, but not counted as converted: its resume file stays, so that
// a run given the same file again writes nothing twice.
TEST_F(Trailmaker, ValidationWarnsAndStillConverts)
{
    const std::string event = kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {});
    const struct {
        const char *name;
        std::string raw;
        size_t warnings;
        size_t lines;
    } cases[] = {
        {"no line end after the end marker", "### Audit Log Start ###\n" + event +
                                                 "### Audit log closed by rotation mechanism ###", 1, 1},
        {"empty", "", 2, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string alog = kC1 + "/audit/validate" + std::to_string(n) + ".log";
        const std::string raw = "/tmp/validate" + std::to_string(n++) + ".raw";
        write_file(raw, c.raw);
        const std::vector<std::string> args = run_args(kC1, alog, raw);
        for (int run = 0; run < 2; run++) {
            TmRun r = trailmaker(args);
            EXPECT_EQ(r.status, 255) << c.name;
            EXPECT_EQ(message_count(r.messages, "7011W", "Logfile " + raw + " does not look sane."), c.warnings)
                << c.name << r.messages;
            EXPECT_EQ(message_count(r.messages, "7015E", "Log " + raw + " is corrupt."), 1u) << c.name;
            EXPECT_EQ(message_count(r.messages, "7051E", "Raw log " + raw + " lacks its start or end marker line"), 1u)
                << c.name << r.messages;
            EXPECT_EQ(count(read_file(alog), "\n"), c.lines) << c.name;
            resume_point point;
            EXPECT_EQ(resume_point_read(raw.c_str(), &point), 1) << c.name;
            EXPECT_EQ(point.complete, 0) << c.name;
        }
    }
}

// Implicit commit, grace period 10 minutes, scans hourly: a new file is re-queued into the live raw log and
// listed by the run after its grace period (here: after the timeout is set to 0).
TEST_F(Trailmaker, GracePeriodRequeuesAndListsLater)
{
    Settings s;
    s.implcommit = "true";
    s.timeout = "10";
    s.scanepoch_hrs = "1";
    configure(kC2, s);
    const std::vector<std::string> names = {"new", "a\"q", "b\\s", "c!d", "e:f", "g timeout not expired: h", "i\nj"};
    std::string records;
    std::string expected_requeues;
    std::string expected_clog;
    int serial = 1;
    for (const std::string &name : names) {
        const std::string path = make_data_file(kC2, name);
        records += kernel_event(serial++, "syscall=2 success=yes exit=3 a0=0 a1=0 a2=0 a3=0", {{hex(path), 0x99}});
        char head[64];
        snprintf(head, sizeof head, "%08lx:00000000:%zu!", inode_of(path), path.size());
        std::string escaped = replace_all(replace_all(path, "\\", "\\\\"), "\"", "\\\"");
        expected_requeues += std::string(head) + replace_all(escaped, "\n", "\\x0a") + " timeout not expired\n";
        expected_clog += clog_entry(inode_of(path), path);
    }
    // A file deleted before the next run and one that only a scan will find.
    const std::string gone = make_data_file(kC2, "gone");
    records += kernel_event(serial++, "syscall=2 success=yes exit=3 a0=0 a1=0 a2=0 a3=0", {{quoted(gone), 0x98}});
    char head[64];
    snprintf(head, sizeof head, "%08lx:00000000:%zu!", inode_of(gone), gone.size());
    expected_requeues += std::string(head) + gone + " timeout not expired\n";
    write_file("/tmp/raw", rotated(records));
    const std::string alog = kC2 + "/audit/grace.log";
    TmRun r = trailmaker(run_args(kC2, alog, "/tmp/raw"), {}, kC2);
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(count(read_file(alog), "\"open\""), names.size() + 1);
    EXPECT_EQ(read_file(kClog), "");
    std::string requeues;
    for (const std::string &text : user_texts(live_log(kC2)))
        requeues += text + "\n";
    EXPECT_EQ(requeues, expected_requeues);

    // The next run reads the re-queued events back: past the grace period now, each listed once.
    unlink(gone.c_str());
    s.timeout = "0";
    configure(kC2, s);
    r = trailmaker({"-m", kC2, "-a", alog, "-c", kClog}, {}, kC2);
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(read_file(kClog), expected_clog);
    EXPECT_EQ(count(read_file(alog), "EXTERNAL EVENT"), 0u);

    // Without a scan interval nothing is re-queued or listed.
    s.timeout = "10";
    s.has_scanepoch = false;
    configure(kC2, s);
    write_file("/tmp/raw", rotated(kernel_event(1, "syscall=2 success=yes exit=3 a0=0 a1=0 a2=0 a3=0",
                                                {{quoted(kC2 + "/data/new"), 0x99}})));
    r = trailmaker(run_args(kC2, alog, "/tmp/raw"), {}, kC2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(message_count(r.messages, "7042W", "Unable to determine scan epoch from the collection.xml file."), 1u);
    EXPECT_EQ(read_file(kClog), "");
    EXPECT_EQ(user_texts(live_log(kC2)).size(), 0u);
}

TEST_F(Trailmaker, ForgedRequeueMessagesAreExternalEvents)
{
    const std::string doc = make_data_file(kC2, "doc");
    const std::string ok = "00000001:00000000:" + std::to_string(doc.size()) + "!" + doc + " timeout not expired";
    const std::vector<std::string> forged = {
        "00000001:00000000:10!/etc/passwd timeout not expired",
        "00000001:00000000:" + std::to_string(doc.size() + 1) + "!" + doc + " timeout not expired",
        "00000001:00000000:" + std::to_string(doc.size() - 1) + "!" + doc + " timeout not expired",
        "00000001:00000000:30!/vemk_collections/c2/data/../x timeout not expired",
        "00000001:00000000:99999!" + doc + " timeout not expired",
        "zz:00000000:5!" + doc + " timeout not expired",
    };
    std::string records = user_record(1, ok);
    int serial = 2;
    for (const std::string &text : forged)
        records += user_record(serial++, text);
    write_file("/tmp/raw", rotated(records));
    const std::string alog = kC2 + "/audit/forged.log";
    TmRun r = trailmaker(run_args(kC2, alog, "/tmp/raw"), {}, kC2);
    ASSERT_EQ(r.status, 0) << r.messages;
    std::string expected;
    for (const std::string &text : forged)
        expected += "\"1\", \"2023-11-14 22:13:20\", \"EXTERNAL EVENT\", \"" + text +
                    "\", \"/usr/bin/x\", \"0\", \"0\", \"0\", \"0\", \"N/A\", \"N/A\"\n";
    EXPECT_EQ(read_file(alog), expected);
    EXPECT_EQ(read_file(kClog), clog_entry(1, doc));
}

TEST_F(Trailmaker, RetentionThatGivesNoExpirationConvertsNothing)
{
    write_file("/tmp/raw", rotated(kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {})));
    const struct {
        const char *retention;
        bool present;
        const char *number;
        const char *message;
    } cases[] = {
        {"-1", true, "7038E", "Retention duration too large."},
        {"10d", true, "7039E", "Unable to obtain Audit Log Retention duration value for collection."},
        {"", true, "7039E", "Unable to obtain Audit Log Retention duration value for collection."},
        {"", false, "7039E", "Unable to obtain Audit Log Retention duration value for collection."},
    };
    int n = 0;
    for (const auto &c : cases) {
        Settings s;
        s.retention = c.retention;
        s.has_retention = c.present;
        configure(kC1, s);
        const std::string alog = kC1 + "/audit/retention" + std::to_string(n++) + ".log";
        TmRun r = trailmaker(run_args(kC1, alog, "/tmp/raw"));
        EXPECT_EQ(r.status, 255) << c.retention;
        EXPECT_EQ(message_count(r.messages, c.number, c.message), 1u) << c.retention << r.messages;
        EXPECT_EQ(read_file(alog), "") << c.retention;
    }
}

TEST_F(Trailmaker, AuditLogProtection)
{
    const std::string event = rotated(kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {}));
    write_file("/tmp/raw", event);
    mkdir((kC1 + "/audit").c_str(), 0750);

    // A non-empty log that is not append-only cannot be made so: nothing is appended.
    const std::string written = kC1 + "/audit/written.log";
    write_file(written, "old line\n");
    EXPECT_EQ(trailmaker(run_args(kC1, written, "/tmp/raw")).status, 255);
    EXPECT_EQ(read_file(written), "old line\n");

    // An empty one is made append-only and used.
    const std::string empty = kC1 + "/audit/empty.log";
    write_file(empty, "");
    EXPECT_EQ(trailmaker(run_args(kC1, empty, "/tmp/raw")).status, 0);
    EXPECT_EQ(dorn_state(empty).append_only, 1);
    EXPECT_EQ(count(read_file(empty), "\n"), 1u);

    // A later expiration stays.
    const time_t later = time(nullptr) + 20000L * 86400;
    int fd = open(empty.c_str(), O_RDONLY);
    int reason = 0;
    ASSERT_EQ(set_expiration_time(fd, later, &reason), 0);
    close(fd);
    EXPECT_EQ(trailmaker(run_args(kC1, empty, "/tmp/raw")).status, 0);
    EXPECT_EQ(dorn_state(empty).expiration, later);

    // A failing expiration query (the second control call) still sets the expiration.
    const std::string fresh = kC1 + "/audit/fresh.log";
    TmRun r = trailmaker(run_args(kC1, fresh, "/tmp/raw"), {"DORN_FAULT_FCNTL_FAIL_AT=2"});
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_GT(dorn_state(fresh).expiration, time(nullptr) + 3649L * 86400);
}

TEST_F(Trailmaker, Sanitiser)
{
    const std::string records = kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {}) +
                                kernel_event(2, "syscall=227 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {});
    // Status 1: message 7028, the log converted as the sanitiser left it; the parse decides the result.
    write_file("/tmp/raw", rotated(records));
    const std::string failing = kC1 + "/audit/scrub1.log";
    TmRun r = trailmaker(run_args(kC1, failing, "/tmp/raw"),
                       {"VEMK_TRAIL_SCRUBBER_STATUS=1", "VEMK_TRAIL_SCRUBBER_DROP=syscall=227"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(message_count(r.messages, "7028E", "Problem sanitizing '/tmp/raw'. Output from command "
                                "'/opt/osprel/vemk/bin/trail_scrubber --collmnt=\"/vemk_collections/c1\"  \"/tmp/raw\"': '"),
              1u)
        << r.messages;
    EXPECT_EQ(message_count(r.messages, "7016E", ""), 0u);
    EXPECT_EQ(read_file(failing), alog_line("settimeofday", "", kRootIds, "yes", "0"));
    // Its failure stays the result only when no record reaches the record parser.
    write_file("/tmp/raw", rotated("type=USER_SYNC_ACK msg=audit(1700000000.000:1): pid=9 uid=0 msg='op=x res=success'\n"));
    r = trailmaker(run_args(kC1, failing, "/tmp/raw"), {"VEMK_TRAIL_SCRUBBER_STATUS=3"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(message_count(r.messages, "7016E", "Error parsing raw log file /tmp/raw."), 1u) << r.messages;

    // With -o the output file gets the result and the log is converted as it was read.
    write_file("/tmp/raw", rotated(records));
    const std::string out = kC1 + "/audit/scrub2.log";
    std::vector<std::string> args = run_args(kC1, out, "/tmp/raw");
    args.insert(args.end(), {"-o", "/tmp/scrubbed"});
    r = trailmaker(args, {"VEMK_TRAIL_SCRUBBER_DROP=syscall=227"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(message_count(r.messages, "7027I", "Done sanitizing '/tmp/raw'."), 1u);
    EXPECT_EQ(count(read_file("/tmp/scrubbed"), "syscall=227"), 0u);
    EXPECT_EQ(count(read_file(out), "\n"), 2u);
    EXPECT_NE(count(read_file(getenv("VEMK_JOURNAL")),
                    "trail_scrubber\t--collmnt=/vemk_collections/c1\t--output=/tmp/scrubbed\t/tmp/raw\n"),
              0u);
}

// Writers' failures do not stop the run or change its result: a USER record without ": exe=" (as the audit
// tools of other programs write them) and a record cut short give no line, and the events around them do.
TEST_F(Trailmaker, RecordsNoWriterCanUseLeaveTheResult)
{
    const std::string records =
        kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {}) +
        "type=USER msg=audit(1700000000.000:2): pid=1 uid=0 auid=0 ses=1 msg='op=PAM:session_open acct=\"root\" "
        "res=success'\n" +
        kernel_event(3, "syscall=227 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {}) +
        "type=USER msg=audit(1700000000.000:4): pid=9 uid=0 auid=0 ses=1 msg='type=QDO_EVENT_EXT_TEST cut\n";
    write_file("/tmp/raw", rotated(records));
    const std::string alog = kC1 + "/audit/writers.log";
    TmRun r = trailmaker(run_args(kC1, alog, "/tmp/raw"));
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(message_count(r.messages, "7016E", ""), 0u) << r.messages;
    EXPECT_EQ(read_file(alog), alog_line("settimeofday", "", kRootIds, "yes", "0") +
                                   alog_line("clock_settime", "", kRootIds, "yes", "0"));
}

// The counts of the message texts (up to their first blank) of the "EXTERNAL EVENT" lines of an audit log
// that begin with prefix.
std::map<std::string, int> external_texts(const std::string &alog, const std::string &prefix)
{
    std::map<std::string, int> texts;
    const std::string lines = read_file(alog);
    const std::string field = "\"EXTERNAL EVENT\", \"" + prefix;
    for (size_t at = lines.find(field); at != std::string::npos; at = lines.find(field, at)) {
        at += field.size() - prefix.size();
        const size_t end = lines.find_first_of("\" ", at);
        texts[lines.substr(at, end - at)]++;
    }
    return texts;
}

// The audit log holds the texts prefix + N once for each N of the ranges, and no other text with prefix.
void expect_exactly_once(const std::string &alog, const std::string &prefix,
                         const std::vector<std::pair<int, int>> &ranges)
{
    std::map<std::string, int> texts = external_texts(alog, prefix);
    int shown = 0;
    for (const auto &[first, last] : ranges) {
        for (int n = first; n <= last; n++) {
            auto it = texts.find(prefix + std::to_string(n));
            const int found = it == texts.end() ? 0 : it->second;
            if (found != 1 && shown++ < 5)
                ADD_FAILURE() << prefix << n << " is in the audit log " << found << " times";
            if (it != texts.end())
                texts.erase(it);
        }
    }
    for (const auto &[text, found] : texts) {
        if (shown++ < 5)
            ADD_FAILURE() << text << " is in the audit log " << found << " times, and should not be";
    }
}

// User records prefix + N for N from first to last, with N as their serial; padding follows N after a blank.
std::string user_records(const std::string &prefix, int first, int last, const std::string &padding = "")
{
    std::string records;
    for (int n = first; n <= last; n++)
        records += user_record(n, prefix + std::to_string(n) + (padding.empty() ? "" : " " + padding));
    return records;
}

// Appends records to the live raw log of mount, as the audit library would (no writer runs meanwhile).
void append_live(const std::string &mount, const std::string &records)
{
    const bool fresh = read_file(live_log(mount)).empty();
    std::ofstream(live_log(mount), std::ios::app | std::ios::binary)
        << (fresh ? "### Audit Log Start ###\n" : "") << records;
}

// A record without a time stamp after 20,000 events (several checkpoints' worth) stops the conversion: the run
// fails, each event before it is in the audit log once, and the message names the log, the record's line and
// what to do. Every run stops there, writing nothing twice, and the live log is not rotated, until the line is
// removed as the README says; then a run converts the rest of the log and the next one rotates.
TEST_F(Trailmaker, ARecordWithoutTimeStampStopsTheTrailUntilItIsMended)
{
    const std::string alog = kC1 + "/audit/notime.log";
    // Padded, so that the lines before the record fill more than the audit log's 4 MiB cache.
    const std::string padding(150, 'p');
    append_live(kC1, user_records("notime=", 1, 20000, padding) +
                         "type=USER msg=audit(0.000:77777): pid=9 uid=0 auid=0 ses=1 msg='untimed: exe=\"/x\" "
                         "res=success'\n" +
                         user_records("notime=", 20001, 20099, padding));
    TmRun r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 255);
    const std::string rotated_text = read_file(rotated_log(kC1));
    const std::string line = std::to_string(count(rotated_text.substr(0, rotated_text.find("untimed")), "\n") + 1);
    const std::string refused = "Line " + line + " of raw log " + rotated_log(kC1) +
                                " holds a record without a time stamp; the events before it are converted. Mend or "
                                "remove that line; the next run goes on after the events already converted.";
    EXPECT_EQ(message_count(r.messages, "7024E", "Error getting timestamp, aborting."), 1u) << r.messages;
    EXPECT_EQ(message_count(r.messages, "7050E", refused), 1u) << r.messages;
    EXPECT_NE(r.err.find("trailmaker: " + refused + "\n"), std::string::npos) << r.err;
    expect_exactly_once(alog, "notime=", {{1, 20000}});

    append_live(kC1, user_records("notime=", 20100, 20109));
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(message_count(r.messages, "7050E", refused), 1u) << r.messages;
    expect_exactly_once(alog, "notime=", {{1, 20000}});
    EXPECT_EQ(count(read_file(live_log(kC1)), "notime=20109:"), 1u) << "the live log stays";

    // The administrator's step: the line removed under the rotation lock.
    RunResult mend = run_capture(
        {"/usr/bin/flock", rotated_log(kC1) + ".lock", "/usr/bin/sed", "-i", line + "d", rotated_log(kC1)});
    ASSERT_EQ(mend.status, 0) << mend.err;
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages;
    expect_exactly_once(alog, "notime=", {{1, 20099}});
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages;
    expect_exactly_once(alog, "notime=", {{1, 20109}});
}

// A run killed after appending its last block, before its resume file recorded it, left the block to be
// completed; the next run is given another audit log. The block is completed in the audit log it went to, and
// none of its lines reach the new one.
TEST_F(Trailmaker, ABlockIsCompletedInTheAuditLogItWentTo)
{
    const std::string first = kC1 + "/audit/first.log", second = kC1 + "/audit/second.log";
    auditpost(kC1, "event=1");
    auditpost(kC1, "event=2");
    TmRun r = trailmaker({"-m", kC1, "-a", first, "-c", kClog});
    ASSERT_EQ(r.status, 0) << r.messages;
    const std::string written = read_file(first);
    ASSERT_EQ(count(written, "\n"), 2u) << written;
    resume_point point;
    ASSERT_EQ(resume_point_read(rotated_log(kC1).c_str(), &point), 1);
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    point.alog_dev = st.st_dev;
    point.alog_ino = st.st_ino;
    point.alog_at = 0;
    point.alog_path = first;
    const std::string rest = "\"1\", \"the block's last line, not yet in place\"\n";
    const std::string block = written + rest;
    ASSERT_EQ(resume_point_write(rotated_log(kC1).c_str(), point, block.data(), block.size()), 0);

    r = trailmaker({"-m", kC1, "-a", second, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(read_file(first), block);
    EXPECT_EQ(read_file(second), "");
}

// How long the sanitiser sleeps after its call when a run is to be killed in it: far longer than a loaded
// machine takes to see its call (the sandbox ends the sleeper), and how long the test waits for that call.
const char kSanitiserSleep[] = "VEMK_TRAIL_SCRUBBER_SLEEP=600";
constexpr int kSanitiserPatience = 120;

// Runs trailmaker with args and env in a process group of its own and kills the group (SIGKILL) while the
// sanitiser runs: the run is in its sanitiser once the sanitiser has journaled its call, and the sanitiser sleeps
// long after its call (env sets kSanitiserSleep).
void kill_in_sanitiser(std::vector<std::string> args, const std::vector<std::string> &env)
{
    args.insert(args.begin(), kTrailmaker);
    const size_t scrubbed = count(read_file(getenv("VEMK_JOURNAL")), "trail_scrubber\t");
    pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, killed with the sanitiser (an orphaned sanitiser that goes on keeps the next
        // run waiting: trailmaker_orphan_test).
        setpgid(0, 0);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0;
         i < kSanitiserPatience * 20 && count(read_file(getenv("VEMK_JOURNAL")), "trail_scrubber\t") == scrubbed; i++)
        usleep(50000);
    const bool in_sanitiser = count(read_file(getenv("VEMK_JOURNAL")), "trail_scrubber\t") > scrubbed;
    kill(-pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(in_sanitiser) << "the sanitiser had not started within " << kSanitiserPatience << " s";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";
}

// A run that fails part-way keeps its rotated log; the next run converts it without rotating, the one after
// rotates the rest. Every record reaches the audit log once.
TEST_F(Trailmaker, NoRecordIsLost)
{
    const std::string alog = kC1 + "/audit/noloss.log";
    const struct {
        const char *name;
        std::vector<std::string> env;
        std::string clog;
        bool kill_in_sanitiser;
    } cases[] = {
        {"killed while the sanitiser sleeps", {kSanitiserSleep}, kClog, true},
        {"protection fails", {"DORN_FAULT_FCNTL_FAIL_AT=1"}, kClog, false},
        {"change file on a full device", {}, "/dev/full", false},
    };
    int event = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auditpost(kC1, "event=" + std::to_string(++event));
        // An explicit commit gives the change file an entry to write.
        std::ofstream(live_log(kC1), std::ios::app)
            << kernel_event(900000 + event, "syscall=90 success=yes exit=0 a0=0 a1=124 a2=0 a3=0",
                            {{quoted(make_data_file(kC1, "committed")), 0x10}});
        std::vector<std::string> args = {"-m", kC1, "-a", alog, "-c", c.clog, "-d", "/tmp/dlog"};
        if (c.kill_in_sanitiser) {
            ASSERT_NO_FATAL_FAILURE(kill_in_sanitiser(args, c.env));
        } else {
            TmRun r = trailmaker(args, c.env);
            EXPECT_EQ(r.status, 255);
            if (c.clog == "/dev/full") {
                EXPECT_EQ(message_count(r.messages, "7043E", "Unable to write log cache to disk during flush."), 1u)
                    << r.messages;
                // The file and the reason, which 7043 does not name, follow it, also on standard error.
                const std::string named = "Unable to write to /dev/full: No space left on device (0 of ";
                EXPECT_EQ(message_count(r.messages, "7040E", named), 1u) << r.messages;
                EXPECT_EQ(count(r.err, "trailmaker: " + named), 1u) << r.err;
            }
        }
        ASSERT_TRUE(exists(rotated_log(kC1)));
        auditpost(kC1, "event=" + std::to_string(++event));
        TmRun kept = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
        EXPECT_EQ(kept.status, 0) << kept.messages;
        EXPECT_EQ(count(read_file(alog), "event=" + std::to_string(event) + "\""), 0u) << "the kept log only";
        TmRun rest = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
        EXPECT_EQ(rest.status, 0) << rest.messages;
    }
    const std::string lines = read_file(alog);
    for (int e = 1; e <= event; e++)
        EXPECT_EQ(count(lines, "event=" + std::to_string(e) + "\""), 1u) << e << lines;
}

// A sanitiser that rewrites the rotated log in place and is killed with its run leaves the log cut short, here
// to its first line. Such a log is never counted as converted: the runs after it fail, keep it and do not rotate
// over it. Once the whole log is back, the next run converts every event once, and the one after rotates.
TEST_F(Trailmaker, ACutLogIsNeverCountedAsConverted)
{
    const std::string alog = kC1 + "/audit/cut.log";
    append_live(kC1, user_records("cut=", 1, 200));
    ASSERT_NO_FATAL_FAILURE(kill_in_sanitiser({"-m", kC1, "-a", alog, "-c", kClog}, {kSanitiserSleep}));
    const std::string whole = read_file(rotated_log(kC1));
    ASSERT_EQ(count(whole, "cut=200:"), 1u);
    const std::string cut = "### Audit Log Start ###\n";
    write_file(rotated_log(kC1), cut);

    TmRun r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(message_count(r.messages, "7051E", "Raw log " + rotated_log(kC1) + " lacks its start or end marker line"),
              1u)
        << r.messages;
    resume_point point;
    ASSERT_EQ(resume_point_read(rotated_log(kC1).c_str(), &point), 1);
    EXPECT_EQ(point.complete, 0);
    append_live(kC1, user_records("cut=", 201, 210));
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(rotated_log(kC1)), cut) << "kept, not rotated over";
    EXPECT_EQ(count(read_file(live_log(kC1)), "cut=210:"), 1u);
    EXPECT_EQ(read_file(alog), "");

    write_file(rotated_log(kC1), whole);
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages;
    expect_exactly_once(alog, "cut=", {{1, 200}});
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages;
    expect_exactly_once(alog, "cut=", {{1, 210}});
}

// A converted log is removed before its resume file: a run that stops between the two (here the log cannot be
// removed, a file being mounted on it) leaves the resume file, so that no later run converts the log again.
TEST_F(Trailmaker, AConvertedLogGoesBeforeItsResumeFile)
{
    const std::string alog = kC1 + "/audit/removal.log";
    append_live(kC1, user_records("removal=", 1, 1));
    ASSERT_EQ(trailmaker({"-m", kC1, "-a", alog, "-c", kClog}).status, 0);
    write_file("/tmp/pin", "");
    ASSERT_EQ(mount("/tmp/pin", rotated_log(kC1).c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    append_live(kC1, user_records("removal=", 2, 2));
    TmRun r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    ASSERT_EQ(umount2(rotated_log(kC1).c_str(), 0), 0) << strerror(errno);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(message_count(r.messages, "7014E", "Unable to rotate logs."), 1u) << r.messages;
    r = trailmaker({"-m", kC1, "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 0) << r.messages;
    expect_exactly_once(alog, "removal=", {{1, 2}});
}

TEST_F(Trailmaker, LinksAndSpecialFilesAreNeverFollowed)
{
    write_file("/tmp/raw", rotated(kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {})));
    write_file("/tmp/target", "keep\n");
    symlink("/tmp/target", "/tmp/clog_link");
    forget_conversion("/tmp/raw");
    TmRun r = trailmaker({"-r", "/tmp/raw", "-m", kC1, "-a", kC1 + "/audit/links.log", "-c", "/tmp/clog_link"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(message_count(r.messages, "7031E", "Error opening|creating change log file /tmp/clog_link."), 1u) << r.messages;
    mkdir((kC1 + "/audit").c_str(), 0750);
    symlink("/tmp/target", (kC1 + "/audit/link.log").c_str());
    r = trailmaker(run_args(kC1, kC1 + "/audit/link.log", "/tmp/raw"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(message_count(r.messages, "7030E", "Error opening|creating audit log file " + kC1 + "/audit/link.log."), 1u)
        << r.messages;
    EXPECT_EQ(read_file("/tmp/target"), "keep\n");

    // Explicit commits of a FIFO, a link and a directory: no change entry, no hang.
    make_data_file(kC1, "a");
    mkfifo((kC1 + "/data/fifo").c_str(), 0644);
    symlink((kC1 + "/data/a").c_str(), (kC1 + "/data/link").c_str());
    mkdir((kC1 + "/data/dir").c_str(), 0755);
    std::string records;
    int serial = 1;
    for (const char *name : {"fifo", "link", "dir"})
        records += kernel_event(serial++, "syscall=90 success=yes exit=0 a0=0 a1=124 a2=0 a3=0",
                                {{quoted(kC1 + "/data/" + name), 0x10}});
    write_file("/tmp/raw", rotated(records));
    r = trailmaker(run_args(kC1, kC1 + "/audit/special.log", "/tmp/raw"));
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(read_file(kClog), "");
    EXPECT_EQ(count(read_file(kC1 + "/audit/special.log"), "\"chmod\""), 3u);
}

TEST_F(Trailmaker, RawFileWithoutMountConvertsNothing)
{
    write_file("/tmp/raw", rotated(kernel_event(1, "syscall=164 success=yes exit=0 a0=0 a1=0 a2=0 a3=0", {})));
    mkdir((kC1 + "/audit").c_str(), 0750);
    const std::string alog = kC1 + "/audit/nomount.log";
    forget_conversion("/tmp/raw");
    TmRun r = trailmaker({"-r", "/tmp/raw", "-a", alog, "-c", kClog});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(alog), "");
    EXPECT_EQ(dorn_state(alog).append_only, 1);
    EXPECT_TRUE(exists("/tmp/raw"));
}

// Two nodes convert 20,000 events each (over 4 MiB of lines, so several flushes) into one new audit log.
TEST_F(Trailmaker, TwoNodesAtOnce)
{
    const std::string alog = kC1 + "/audit/shared.log";
    const std::string padding(180, 'p');
    pid_t pids[2];
    for (int node = 0; node < 2; node++) {
        std::string records;
        for (int i = 0; i < 20000; i++)
            records += kernel_event(i + 1, "syscall=87 success=yes exit=0 a0=0 a1=0 a2=0 a3=0",
                                    {{quoted(kC1 + "/data/" + padding + "n" + std::to_string(node) + "e" + std::to_string(i)), 5}});
        const std::string raw = "/tmp/raw_n" + std::to_string(node);
        write_file(raw, rotated(records));
        pids[node] = fork();
        if (pids[node] == 0) {
            setenv("VEMK_NODE_ID", node == 0 ? "n1" : "n2", 1);
            const std::string clog = "/tmp/clog_n" + std::to_string(node);
            execl(kTrailmaker.c_str(), kTrailmaker.c_str(), "-m", kC1.c_str(), "-a", alog.c_str(), "-c", clog.c_str(), "-r",
                  raw.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string lines = read_file(alog);
    EXPECT_GT(lines.size(), 8u << 20);
    std::set<std::string> names;
    size_t total = 0;
    const std::string prefix = "\"1\", \"2023-11-14 22:13:20\", \"unlink\", \"" + kC1 + "/data/" + padding;
    const std::string suffix = "\", \"/usr/bin/cat\", \"0\", \"0\", \"0\", \"0\", \"yes\", \"0\"";
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = lines.substr(start, end - start);
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        ASSERT_EQ(line.compare(line.size() - suffix.size(), suffix.size(), suffix), 0) << line;
        names.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
        total++;
        start = end + 1;
    }
    EXPECT_EQ(total, 40000u);
    EXPECT_EQ(names.size(), 40000u);
}

} // namespace
