// reaper inside the sandbox on dornfs collections: a long list with its hand-over points, a list of every
// kind of line, the command line, a lost audit event, and the hand-over of the expirer role to a newer run,
// by offer and by the death of the running one.
#include "reaper_fixture.h"
#include "retention.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

using namespace reapertest;

namespace {

const std::string kMount = "/vemk_collections/c1";
const std::string kConfirm = "CONFIRM";
const std::string kFailed = "FAILED";

// Fixture for the reaper tests. SetUp prepares the collection and then records where the trace,
// message and journal logs end, so each accessor returns only text that the test's own runs wrote.
class Reaper : public ::testing::Test {
protected:
    // The argument to set_up_collection depends on the test name: KilledRunHandsOverAtOnce gets 1
    // and every other test gets 3.
    void SetUp() override
    {
        // "Not superceded." and "Superceded." are the most detailed traces; the crash needs none of them.
        set_up_collection(strstr(::testing::UnitTest::GetInstance()->current_test_info()->name(), "Killed") ? 1 : 3);
        // The offsets are taken after set_up_collection, so nothing it writes to these logs is
        // counted by the test.
        trace_at_ = size_of(kTraceLog);
        msg_at_ = size_of(kMsgLog);
        journal_at_ = size_of(getenv("VEMK_JOURNAL"));
    }
    std::string trace() const { return text_from(kTraceLog, trace_at_); }
    std::string messages() const { return text_from(kMsgLog, msg_at_); }
    // Counts the journal lines that record a vault_gate_ctl operational-state query for kMount
    // since SetUp. The tests use this to see how far a run has got: a 2500-line list gives 3
    // checks, one at the start and one at each of the two hand-over points.
    size_t state_checks() const
    {
        return count(text_from(getenv("VEMK_JOURNAL"), journal_at_),
                     "vault_gate_ctl\t-getoperationalstate\t--mountpoint=" + kMount + "\n");
    }
    // Builds the exact closing trace line of a run. For example, summary(5, 0, "/tmp/lost", -1)
    // ends with "from file '/tmp/lost'. Exiting with return code -1.".
    static std::string summary(int deleted, int failed, const std::string &list, int rc)
    {
        return "Successfully deleted " + std::to_string(deleted) + " expired files and failed to delete " +
               std::to_string(failed) + " expired files for mount '" + kMount + "' from file '" + list +
               "'. Exiting with return code " + std::to_string(rc) + ".\n";
    }

    // Byte offsets into the logs, taken in SetUp.
    long trace_at_ = 0, msg_at_ = 0, journal_at_ = 0;
};

TEST_F(Reaper, ExpiresLongListWithHandOverPoints)
{
    std::vector<std::string> docs = make_docs(kMount + "/big", "d", 2500);
    write_list("/tmp/list2500", docs);
    Finished run = run_reaper({kMount, "/tmp/list2500"});
    EXPECT_EQ(run.status, 0) << run.err;
    int left = 0;
    for (const std::string &d : docs)
        left += exists(d);
    EXPECT_EQ(left, 0);
    // Deletion records are filtered by path prefix, so only this test's documents are counted, and
    // each one must be a confirmation.
    std::vector<Deletion> records = deletions(kMount + "/big/");
    EXPECT_EQ(records.size(), 2500u);
    for (const Deletion &d : records)
        ASSERT_EQ(d.type, kConfirm) << d.path;

    // An offer after the 1000th and the 2000th attempt, each before the next deletion.
    std::string t = trace();
    // Offers come after the 1000th and 2000th attempts only, so a 2500-line list gives exactly
    // two; 2500 gives no third.
    EXPECT_EQ(count(t, "Not superceded.\n"), 2u);
    // The second search starts past the first match, so it finds the offer made at 2000.
    size_t first = t.find("Not superceded.\n"), second = t.find("Not superceded.\n", first + 1);
    // docs is 0-based, so deleting(999) is the trace line of the 1000th attempt and deleting(1000)
    // is the 1001st.
    auto deleting = [&](int i) { return t.find("deleting expired file (escaped) '" + docs[i] + "'\n"); };
    EXPECT_LT(deleting(999), first);
    EXPECT_GT(deleting(1000), first);
    EXPECT_LT(deleting(1999), second);
    EXPECT_GT(deleting(2000), second);
    EXPECT_NE(t.find("Current status: After 1000 delete attempts, successfully deleted 1000 expired files and failed "
                     "to delete 0 expired files for mount '" + kMount + "' from file '/tmp/list2500'.\n"),
              std::string::npos);
    EXPECT_NE(t.find(summary(2500, 0, "/tmp/list2500", 0)), std::string::npos);
    EXPECT_EQ(state_checks(), 3u);
    struct stat st;
    // After a run, the role's lock file is readable and writable only by its owner, and the locks
    // directory is open only to its owner.
    ASSERT_EQ(stat((kMount + "/locks/document_expirer").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((kMount + "/locks").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A user who held the lock of the role's lock file, as left open to all by an earlier version, keeps no run
// out: the run takes the directory back, replaces the file, and deletes its list; afterwards no user can
// open the lock file at all.
TEST_F(Reaper, NoUserCanHoldTheRole)
{
    const std::string dir = kMount + "/locks", lock = dir + "/document_expirer";
    // The mode given to mkdir and open is reduced by the umask, so chmod and fchmod set the open
    // 0777 modes explicitly.
    mkdir(dir.c_str(), 0777);
    chmod(dir.c_str(), 0777);
    int made = open(lock.c_str(), O_RDWR | O_CREAT, 0777);
    ASSERT_GE(made, 0);
    fchmod(made, 0777);
    close(made);
    // held carries the child's answer back. The child blocks reading release and keeps its lock
    // until the parent closes the write end.
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t user = fork();
    if (user == 0) {
        close(held[0]);
        close(release[1]);
        // The child drops to uid and gid 1001 with no supplementary groups; exit 250 means the
        // drop failed.
        if (setgroups(0, nullptr) != 0 || setgid(1001) != 0 || setuid(1001) != 0)
            _exit(250);
        int fd = open(lock.c_str(), O_RDWR);
        // The zeroed flock has l_start and l_len set to 0, so the write lock covers the whole
        // file. F_SETLK fails at once instead of waiting.
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        char answer = fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0 ? 'y' : 'n';
        if (write(held[1], &answer, 1) != 1)
            _exit(1);
        char byte;
        // read returns 0 only at end of file, which comes when the parent closes release[1]. Until
        // then the child keeps the lock held.
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    // The parent closes its unused ends, because the child sees end of file on release only when
    // no process holds the write end open.
    close(held[1]);
    close(release[0]);
    char answer = 0;
    // The parent waits for the answer, so the lock is held before the reaper starts.
    ASSERT_EQ(read(held[0], &answer, 1), 1);
    close(held[0]);
    EXPECT_EQ(answer, 'y') << "the user could not lock the old lock file";

    std::vector<std::string> docs = make_docs(kMount + "/nouser", "d", 3);
    write_list("/tmp/nouser", docs);
    pid_t run = start_reaper({kMount, "/tmp/nouser"}, "nouser");
    int status = -1;
    // If the run does not end within the wait_for limit, it is killed so the test cannot hang.
    bool ended = wait_for(60, [&] { return waitpid(run, &status, WNOHANG) == run; });
    if (!ended) {
        kill(run, SIGKILL);
        waitpid(run, &status, 0);
    }
    // The user process is released and reaped before the ASSERT below, so a failed assertion does
    // not leave it blocked.
    close(release[1]);
    waitpid(user, nullptr, 0);
    ASSERT_TRUE(ended) << "the run waited for the user's lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const std::string &d : docs)
        EXPECT_FALSE(exists(d)) << d;

    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The replaced lock file belongs to uid 0.
    EXPECT_EQ(st.st_uid, 0u);
    // as_user returns the child's exit status, which here is errno when open fails and 0 when it
    // succeeds.
    EXPECT_EQ(rmtest::as_user(1001, [&] { return open(lock.c_str(), O_RDONLY) < 0 ? errno : 0; }), EACCES);
}

TEST_F(Reaper, ListOfEveryKindOfLine)
{
    rmtest::test_dir("mixed");
    const std::string dir = kMount + "/mixed";
    const std::string plain = rmtest::make_doc(dir, "plain");
    const std::string expired = rmtest::make_doc(dir, "expired");
    // The document is committed and then given a time-based retention whose time is 100 seconds in
    // the past; the run must delete it and record a confirmation.
    ASSERT_EQ(commit(kMount.c_str(), expired.c_str()), 0);
    ASSERT_EQ(setTimeBasedRetention(kMount.c_str(), expired.c_str(), 1, time(nullptr) - 100), 0);
    const std::string retained = rmtest::make_doc(dir, "retained");
    ASSERT_EQ(commit(kMount.c_str(), retained.c_str()), 0);
    // This document's retention keeps it in place: the unlink fails with EPERM and is recorded as
    // FAILED.
    ASSERT_EQ(setTimeBasedRetention(kMount.c_str(), retained.c_str(), 3600, 0), 0);
    const std::string held = rmtest::make_doc(dir, "held");
    ASSERT_EQ(commit(kMount.c_str(), held.c_str()), 0);
    ASSERT_EQ(addHold(kMount.c_str(), held.c_str(), "case7"), 0);
    // These names contain a backslash, a real newline, and a literal backslash followed by t; the
    // list below writes them in escaped form.
    const std::string backslash = rmtest::make_doc(dir, "back\\slash");
    const std::string newline = rmtest::make_doc(dir, "new\nline");
    const std::string tab_escape = rmtest::make_doc(dir, "tab\\t");
    const std::string after_long = rmtest::make_doc(dir, "after-long");
    const std::string last = rmtest::make_doc(dir, "last");
    // These targets lie outside the collection or are not plain files: a file under /vemk_utility,
    // a document in c2 reached by ".." or through a symlink, and a directory.
    std::ofstream("/vemk_utility/x") << "x";
    rmtest::test_dir("d", "/vemk_collections/c2");
    const std::string other = rmtest::make_doc("/vemk_collections/c2/d", "doc");
    symlink("/vemk_collections/c2/d", (dir + "/link").c_str());
    mkdir((dir + "/dir").c_str(), 0755);

    std::ofstream list("/tmp/mixed", std::ios::binary);
    // In the file, the backslash line reads back\\slash and the newline line reads new\nline. The
    // L line is exactly 5000 characters (dir, "/", and 5000 - dir.size() - 1 L's), and the M line
    // is far longer. The last name has no terminating newline.
    list << plain << "\n"
         << expired << "\n"
         << retained << "\n"
         << held << "\n"
         << dir << "/gone\n"
         << dir << "/back\\\\slash\n"
         << dir << "/new\\nline\n"
         << dir << "/tab\\t\n"
         << dir << "/" << std::string(5000 - dir.size() - 1, 'L') << "\n"
         << dir << "/" << std::string(20000, 'M') << "\n"
         << after_long << "\n"
         << "/vemk_utility/x\n"
         << kMount << "/../c2/d/doc\n"
         << dir << "/link/doc\n"
         << dir << "/dir\n"
         << dir << "/dir/\n"
         << last; // no newline
    list.close();

    Finished run = run_reaper({kMount, "/tmp/mixed"});
    // The run returns -1, which reaches the parent as exit status 255.
    EXPECT_EQ(run.status, 255);
    for (const std::string &gone : {plain, expired, backslash, newline, tab_escape, after_long})
        EXPECT_FALSE(exists(gone)) << gone;
    for (const std::string &kept : {retained, held, std::string("/vemk_utility/x"), other, dir + "/dir", last})
        EXPECT_TRUE(exists(kept)) << kept;

    // The types for each path are concatenated, so a document recorded twice would show "CONFIRM
    // CONFIRM " and fail the single-event checks.
    std::map<std::string, std::string> events;
    for (const Deletion &d : deletions(""))
        events[d.path] += d.type + " ";
    EXPECT_EQ(events[plain], "CONFIRM ");
    EXPECT_EQ(events[expired], "CONFIRM ");
    EXPECT_EQ(events[retained], "FAILED ");
    EXPECT_EQ(events[held], "FAILED ");
    // A document that was already gone produces no audit event.
    EXPECT_EQ(events.count(dir + "/gone"), 0u);
    EXPECT_EQ(events[after_long], "CONFIRM ");
    EXPECT_EQ(events["/vemk_utility/x"], "FAILED ");
    EXPECT_EQ(events[kMount + "/../c2/d/doc"], "FAILED ");
    EXPECT_EQ(events[dir + "/link/doc"], "FAILED ");
    EXPECT_EQ(events[dir + "/dir"], "FAILED ");
    EXPECT_EQ(events[dir + "/dir/"], "FAILED ");
    // The unterminated last line is neither deleted nor recorded.
    EXPECT_EQ(events.count(last), 0u);

    std::string t = trace();
    // Both over-long lines, the 5000-character one and the 20000-character one, are reported.
    EXPECT_EQ(count(t, "Expired filename too long\n"), 2u);
    EXPECT_NE(t.find("Unknown escape character in string '" + dir + "/tab\\t'.\n"), std::string::npos);
    EXPECT_NE(t.find("deleting expired file (unescaped) '" + newline + "'\n"), std::string::npos);
    // errno 1 comes from the retained document and errno 21 from the directory line.
    EXPECT_NE(t.find("unlink failed (errno 1: 'Operation not permitted') for '" + retained + "'\n"),
              std::string::npos);
    EXPECT_NE(t.find("unlink failed (errno 21: 'Is a directory') for '" + dir + "/dir'\n"), std::string::npos);
    EXPECT_NE(t.find("Invalid input file. Missing newline after filename\n"), std::string::npos);
    // Attempts: 17 lines; deleted: 6 documents and the one already gone; the rest failed but the last.
    EXPECT_NE(t.find(summary(7, 7, "/tmp/mixed", -1)), std::string::npos) << t.substr(t.size() - 600);
}

// The run deletes docs[0], then stops at the line that holds a NUL byte, so docs[1] and docs[2]
// are never reached and the exit status is 255.
TEST_F(Reaper, LineWithNulByteEndsTheRun)
{
    std::vector<std::string> docs = make_docs(kMount + "/nul", "d", 3);
    std::ofstream("/tmp/nul", std::ios::binary) << docs[0] << "\n" << docs[1] << std::string(1, '\0') << "x\n"
                                                << docs[2] << "\n";
    Finished run = run_reaper({kMount, "/tmp/nul"});
    EXPECT_EQ(run.status, 255);
    EXPECT_FALSE(exists(docs[0]));
    EXPECT_TRUE(exists(docs[1]));
    EXPECT_TRUE(exists(docs[2]));
    EXPECT_NE(trace().find("Invalid input file. Missing newline after filename\n"), std::string::npos);
}

TEST_F(Reaper, CommandLineAndStart)
{
    std::vector<std::string> docs = make_docs(kMount + "/cl", "d", 1);
    write_list("/tmp/cl", docs);
    // For each case, the expected stdout and stderr must match exactly. In the unreadable-list
    // case the number 2 is errno ENOENT; VEMK_NODE_ID= gives the run an empty node id.
    struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out, err;
    } cases[] = {
        {"one argument", {kMount}, {}, std::string("usage: ") + kReaper + " <collection_mount> <filename>\n", ""},
        {"no arguments", {}, {}, std::string("usage: ") + kReaper + " <collection_mount> <filename>\n", ""},
        {"unreadable list", {kMount, "/tmp/none"}, {}, "", "Error. Unable to open the input file '/tmp/none': 2\n"},
        {"no node id", {kMount, "/tmp/cl"}, {"VEMK_NODE_ID="}, "",
         "Error. Unable to obtain the node id. No expired file is deleted.\n"},
    };
    for (const auto &c : cases) {
        Finished run = run_reaper(c.args, c.env);
        EXPECT_EQ(run.status, 255) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    // None of the failing starts deletes anything or queries the operational state.
    EXPECT_TRUE(exists(docs[0]));
    EXPECT_EQ(state_checks(), 0u);
    // Further arguments are ignored.
    EXPECT_EQ(run_reaper({kMount, "/tmp/cl", "more"}).status, 0);
    EXPECT_FALSE(exists(docs[0]));
}

TEST_F(Reaper, LostAuditEventFailsTheRun)
{
    std::vector<std::string> docs = make_docs(kMount + "/lost", "d", 5);
    write_list("/tmp/lost", docs);
    // VEMK_AUDIT_FAIL_RECORD=3 makes the audit of the third document, docs[2], fail. All five
    // documents are still deleted, but only four deletion records exist and the run ends with -1
    // (status 255).
    Finished run = run_reaper({kMount, "/tmp/lost"}, {"VEMK_AUDIT_FAIL_RECORD=3"});
    EXPECT_EQ(run.status, 255);
    for (const std::string &d : docs)
        EXPECT_FALSE(exists(d)) << d;
    EXPECT_EQ(deletions(kMount + "/lost/").size(), 4u);
    std::string m = messages();
    // The lost event is reported exactly once.
    EXPECT_EQ(count(m, "KWZID2657E"), 1u);
    EXPECT_NE(m.find(docs[2] + ": Failed to audit event 'QDO_EVENT_EXT_DELETE_EXPIRED_DOCUMENT_CONFIRM'"),
              std::string::npos)
        << m;
    EXPECT_NE(trace().find(summary(5, 0, "/tmp/lost", -1)), std::string::npos);
}

// The first run stops at its first state check; a second one waits for the role. Released, the first
// deletes its first 1000 lines, offers the role and stops; the second, held at its own first check until
// then so that it still holds the role when the first tests it again, deletes its whole list.
TEST_F(Reaper, NewerRunTakesOverAtHandOverPoint)
{
    std::vector<std::string> first_docs = make_docs(kMount + "/ho", "a", 1010);
    write_list("/tmp/ho1", first_docs);
    std::vector<std::string> second_docs = make_docs(kMount + "/ho", "b", 20);
    // The second list also holds three documents that the first run deletes. The second run counts
    // them as deleted but records no event for them: 20 + 3 = 23 in its summary, 20 by its pid.
    second_docs.insert(second_docs.end(), first_docs.begin(), first_docs.begin() + 3); // gone by then
    write_list("/tmp/ho2", second_docs);
    set_state("hold");
    pid_t first = start_reaper({kMount, "/tmp/ho1"}, "first");
    // Wait until the first run has made exactly one state check before starting the second run.
    ASSERT_TRUE(wait_for(30, [&] { return state_checks() == 1; }));
    pid_t second = start_reaper({kMount, "/tmp/ho2"}, "second");
    // Wait until the second run is blocked on the role's lock; on failure, /proc/locks is printed.
    ASSERT_TRUE(wait_for(30, [&] { return waits_for_lock(second); })) << text_from("/proc/locks", 0);
    set_state("1,hold");
    Finished a = wait_reaper(first, "first");
    set_state("1");
    Finished b = wait_reaper(second, "second");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;

    std::map<std::string, int> by_pid;
    for (const Deletion &d : deletions(kMount + "/ho/")) {
        EXPECT_EQ(d.type, kConfirm);
        by_pid[d.pid]++;
    }
    // The first run stops after its first 1000 deletions, so documents 1000 to 1009 are left in
    // place and are not in the second list.
    EXPECT_EQ(by_pid[std::to_string(first)], 1000);
    EXPECT_EQ(by_pid[std::to_string(second)], 20);
    for (int i = 0; i < 1010; i++)
        EXPECT_EQ(exists(first_docs[i]), i >= 1000) << first_docs[i];
    for (const std::string &d : second_docs)
        EXPECT_FALSE(exists(d)) << d;
    std::string t = trace();
    // Exactly one offer is taken over, and it is the first run's.
    EXPECT_EQ(count(t, "Superceded.\n"), 1u);
    EXPECT_NE(t.find("Superceded document expirer that is already running for this collection using '" + kMount +
                     "/locks/document_expirer'."),
              std::string::npos);
    EXPECT_NE(t.find(summary(1000, 0, "/tmp/ho1", 0)), std::string::npos);
    EXPECT_NE(t.find(summary(23, 0, "/tmp/ho2", 0)), std::string::npos);
}

// A run killed while it holds the role hands it at once to a waiting run; rerunning the killed run's list
// deletes the rest, and no document is recorded twice.
TEST_F(Reaper, KilledRunHandsOverAtOnce)
{
    std::vector<std::string> docs = make_docs(kMount + "/crash", "d", 1010);
    write_list("/tmp/crash", docs);
    // Stop the first run at its second state check, after its first 1000 deletions.
    set_state("hold");
    pid_t first = start_reaper({kMount, "/tmp/crash"}, "first");
    ASSERT_TRUE(wait_for(30, [&] { return state_checks() == 1; }));
    set_state("1,hold");
    // Two checks means the first run has passed its first 1000 deletions and is held at its second
    // check while it still holds the role.
    ASSERT_TRUE(wait_for(60, [&] { return state_checks() == 2; }));
    pid_t second = start_reaper({kMount, "/tmp/crash"}, "second");
    ASSERT_TRUE(wait_for(30, [&] { return waits_for_lock(second); }));
    kill(first, SIGKILL);
    // wait_reaper reports a death by signal as 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(wait_reaper(first, "first").status, 128 + SIGKILL);
    // The role went with the killed run: the waiting run's request was granted then, not after a pause.
    EXPECT_FALSE(waits_for_lock(second));
    set_state("1");
    Finished b = wait_reaper(second, "second");
    EXPECT_EQ(b.status, 0) << b.err;

    std::map<std::string, int> by_pid, per_doc;
    for (const Deletion &d : deletions(kMount + "/crash/")) {
        EXPECT_EQ(d.type, kConfirm);
        by_pid[d.pid]++;
        per_doc[d.path]++;
    }
    // The second run gets the same list, but the first 1000 documents are already gone. It records
    // only the remaining 10, and each of the 1010 paths appears exactly once.
    EXPECT_EQ(by_pid[std::to_string(first)], 1000);
    EXPECT_EQ(by_pid[std::to_string(second)], 10);
    EXPECT_EQ(per_doc.size(), 1010u);
    for (const auto &[path, n] : per_doc)
        EXPECT_EQ(n, 1) << path;
}

} // namespace
