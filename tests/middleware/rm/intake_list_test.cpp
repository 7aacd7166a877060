// intake as the policy engine's list program inside the sandbox: a sweep of documents with hard names
// through ingestion, premigration and indexing; the run variants; and crashes in the middle of one
// document's ingestion.
#include "intake_test_support.h"
#include "mw_md5.h"
#include "retention.h"
#include "rm_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>

namespace {

using namespace intake_test;

const std::vector<std::string> kOpts = {"-o", kCol, "-a", "1", "-i", "0"};

// The index list line of a document as the indexer reads it.
std::string index_line(const std::string &path, uint64_t inode, int gen)
{
    const int ino = static_cast<int>(static_cast<uint32_t>(inode));
    std::string text = path + std::to_string(ino) + std::to_string(gen);
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()), 1);
    char id[33];
    for (int i = 0; i < 4; ++i)
        snprintf(id + 8 * i, 9, "%08x", htonl(ctx.iv_aucSignature[i]));
    return std::to_string(path.size()) + "!" + path + "\t" + id + "\t" + std::to_string(ino) + "\t" +
           std::to_string(gen) + "\n";
}

// The documents of a policy list, in its order, with their record's inode and generation.
struct Listed {
    std::string path;
    uint64_t inode;
    int gen;
};
std::vector<Listed> listed(const std::string &list)
{
    std::vector<Listed> out;
    std::istringstream in(read_file(list));
    for (std::string line; std::getline(in, line);) {
        Listed l{};
        uint32_t gen = 0;
        sscanf(line.c_str(), "%lu %u", &l.inode, &gen);
        l.gen = static_cast<int>(gen);
        std::string escaped = line.substr(line.find(" -- ") + 4);
        for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == '\\' || escaped[i + 1] == 'n'))
                l.path += escaped[++i] == 'n' ? '\n' : '\\';
            else
                l.path += escaped[i];
        }
        out.push_back(l);
    }
    return out;
}

// The audit events of a document, in order: the raw log writes a path holding a blank, a quote or a
// control character in hexadecimal.
std::vector<std::string> events_of(const std::string &path, const std::string &raw)
{
    std::string hex;
    for (unsigned char c : path) {
        char h[3];
        snprintf(h, sizeof h, "%02X", c);
        hex += h;
    }
    std::vector<std::string> events;
    std::istringstream in(raw);
    for (std::string line; std::getline(in, line);)
        if (line.find(" path=" + path + ":") != std::string::npos || line.find(" path=" + hex + ":") != std::string::npos)
            events.push_back(line.substr(line.find("type=QDO_") + 5, line.find(' ', line.find("type=QDO_")) -
                                                                       line.find("type=QDO_") - 5));
    return events;
}

// The journal lines of the two services' commands.
std::vector<std::string> handovers(const Tail &journal)
{
    std::vector<std::string> out;
    for (const std::string &line : journal.lines())
        if (line.rfind("catalog_feeder", 0) == 0 || line.rfind("hqvmigrate", 0) == 0)
            out.push_back(line);
    return out;
}

// md5sum's checksums of the files, by path.
std::map<std::string, std::string> md5sums(const std::vector<Listed> &docs)
{
    std::vector<std::string> args = {"/usr/bin/md5sum", "-z"};
    for (const Listed &d : docs)
        args.push_back(d.path);
    Ran r = run(args);
    std::map<std::string, std::string> sums;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\0', at);
        std::string entry = r.out.substr(at, end - at);
        sums[entry.substr(34)] = entry.substr(0, 32);
        at = end + 1;
    }
    return sums;
}

TEST(IntakeList, SweepIngestsHandsOverAndKeepsTheListsWhileTracing)
{
    const std::string dir = fresh_dir("sweep");
    const char *names[] = {"plain %d", "it's %d", "back\\slash %d", "new\nline %d", "quo\"te %d"};
    for (int i = 0; i < 300; ++i) {
        char name[64];
        snprintf(name, sizeof name, names[i % 5], i);
        make_doc(dir, name, "content of " + std::to_string(i));
    }
    const std::string list = "/tmp/sweep.list";
    Tail journal(journal_path()), messages(kMsgLog);
    Ran r = run({kSweep, dir, "--program", kIntake, "--show", "-r 3600", "--opts", "-o " + kCol + " -a 1 -i 0",
                 "--list", list});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Listed> docs = listed(list);
    ASSERT_EQ(docs.size(), 300u);
    // Names holding a newline cannot be premigrated (1625); nothing else is reported.
    EXPECT_EQ(messages.ids(), std::vector<std::string>(60, "1625E"));

    std::map<std::string, std::string> sums = md5sums(docs);
    const std::string raw_log = read_file(kCol + "/utility/raw_logs/node1.rawlog");
    std::string hsm_expected, ext_expected;
    std::vector<std::string> journal_expected = {
        "catalog_feeder\t-m\t" + kCol + "\t-f\t" + kIc + "/ext/ext_sweep.list",
        "catalog_feeder:env\tLANG=en_US.UTF-8\tLC_ALL=en_US.UTF-8"};
    std::vector<std::string> hsm_journal;
    for (const Listed &d : docs) {
        SCOPED_TRACE(d.path);
        EXPECT_EQ(rmtest::dorn_state(d.path).immutable, 1);
        time_t duration = 0, epoch = 0, expiration = 0;
        ASSERT_EQ(getTimeBasedRetentionXattrs(d.path.c_str(), &duration, &epoch), 0);
        ASSERT_EQ(getMinimumRetention(d.path.c_str(), &expiration), 0);
        EXPECT_EQ(duration, 3600);
        EXPECT_EQ(expiration, epoch + 3600);
        EXPECT_EQ(xattr(d.path, "archive.RMingesterror"), "0");
        char retained[32], md5[33];
        EXPECT_EQ(getRetainTime(d.path.c_str(), retained), 0);
        EXPECT_EQ(getMd5sum(d.path.c_str(), md5), 0);
        EXPECT_EQ(md5, sums[d.path]);
        EXPECT_EQ(events_of(d.path, raw_log),
                  (std::vector<std::string>{"QDO_EVENT_EXT_COMMIT_DOCUMENT_ATTEMPT", "QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM",
                                            "QDO_EVENT_EXT_TIME_RETENTION_ATTEMPT", "QDO_EVENT_EXT_TIME_RETENTION_CONFIM"}));
        if (d.path.find('\n') == std::string::npos) {
            const char quote = d.path.find('\'') != std::string::npos ? '"' : '\'';
            std::string line = std::string(1, quote) + d.path + quote;
            hsm_expected += line + "\n";
            hsm_journal.push_back("hqvmigrate:entry\t" + line);
        }
        ext_expected += index_line(d.path, d.inode, d.gen);
        std::string entry = index_line(d.path, d.inode, d.gen);
        entry.pop_back();
        std::string escaped;
        for (char c : entry)
            escaped += c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
        journal_expected.push_back("catalog_feeder:entry\t" + escaped);
    }
    EXPECT_EQ(read_file(kIc + "/hsm/hsm_sweep.list"), hsm_expected);
    EXPECT_EQ(read_file(kIc + "/ext/ext_sweep.list"), ext_expected);
    journal_expected.push_back("hqvmigrate\t-Premigrate\t-Filelist=" + kIc + "/hsm/hsm_sweep.list");
    journal_expected.insert(journal_expected.end(), hsm_journal.begin(), hsm_journal.end());
    ASSERT_FALSE(journal.lines().empty());
    EXPECT_EQ(journal.lines().front().rfind("dornsweep\t", 0), 0u);
    EXPECT_EQ(handovers(journal), journal_expected);

    // A second run retains nothing again, lists every document again and, with tracing off, removes the lists.
    Tail raw(kCol + "/utility/raw_logs/node1.rawlog"), journal2(journal_path());
    r = intake_list(list, {"-o", kCol, "-a", "1", "-i", "0", "-d0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(raw.text(), "");
    std::vector<std::string> again = handovers(journal2);
    ASSERT_EQ(again.size(), journal_expected.size());
    EXPECT_EQ(std::vector<std::string>(again.begin() + 2, again.begin() + 302),
              std::vector<std::string>(journal_expected.begin() + 2, journal_expected.begin() + 302));
    struct stat st;
    EXPECT_NE(stat((kIc + "/hsm/hsm_sweep.list").c_str(), &st), 0);
    EXPECT_NE(stat((kIc + "/ext/ext_sweep.list").c_str(), &st), 0);
}

// The variants of a run: what each does to a document and which services it calls.
TEST(IntakeList, RunVariants)
{
    const std::string dir = fresh_dir("variants");
    const std::string list = "/tmp/variants.list";
    auto one = [&](const std::string &name) {
        std::string doc = make_doc(dir, name);
        write_file(list, record_of(doc, "-r 60"));
        return doc;
    };

    // Protect: commit and retention only; no list, no command.
    std::string doc = one("protect");
    Tail j1(journal_path());
    EXPECT_EQ(intake_list(list, {"-o", kCol, "-a", "1", "-i", "0", "-s", "protect"}).status, 0);
    EXPECT_EQ(rmtest::dorn_state(doc).immutable, 1);
    EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "0");
    EXPECT_EQ(xattr(doc, "archive.RMmd5sum"), "(absent)");
    EXPECT_EQ(handovers(j1), std::vector<std::string>{});

    // Re-application: the reapply mark comes and goes, the retained mark is renewed, the indexer re-indexes.
    std::string before = xattr(doc, "archive.RMretained");
    sleep(1);
    Tail j2(journal_path());
    EXPECT_EQ(intake_list(list, {"-o", kCol, "-a", "1", "-i", "0", "-b"}).status, 0);
    EXPECT_EQ(xattr(doc, "archive.RMreapply"), "(absent)");
    EXPECT_NE(xattr(doc, "archive.RMretained"), before);
    EXPECT_NE(j2.text().find("\t-f\t" + kIc + "/ext/ext_variants.list\t-t\n"), std::string::npos) << j2.text();

    // -b in one SHOW text holds for that record and every later one: a document already retained for 60 s
    // that comes after it is re-applied with its new duration, and the indexer is told to re-index.
    std::string later = one("reapplied later");
    EXPECT_EQ(intake_list(list, kOpts).status, 0);
    std::string first = make_doc(dir, "sets reapply");
    write_file(list, record_of(first, "-r 60 -b") + record_of(later, "-r 7200"));
    Tail j3(journal_path());
    EXPECT_EQ(intake_list(list, kOpts).status, 0);
    EXPECT_GT(rmtest::dorn_state(later).expiration, time(nullptr) + 3600);
    EXPECT_NE(j3.text().find("\t-f\t" + kIc + "/ext/ext_variants.list\t-t\n"), std::string::npos) << j3.text();

    // Autocommit off: an uncommitted document is not eligible and gets no mark; -i 1 leaves a fresh one alone.
    doc = one("autocommit off");
    EXPECT_EQ(intake_list(list, {"-o", kCol, "-a", "0"}).status, 0);
    EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "(absent)");
    EXPECT_EQ(intake_list(list, {"-o", kCol, "-a", "1", "-i", "1"}).status, 0);
    EXPECT_EQ(rmtest::dorn_state(doc).immutable, 0);
    EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "(absent)");

    // A document deleted after the sweep: 1003, status 0.
    doc = one("deleted");
    unlink(doc.c_str());
    Tail m1(kMsgLog);
    EXPECT_EQ(intake_list(list, kOpts).status, 0);
    EXPECT_EQ(m1.ids(), std::vector<std::string>{"1003W"});

    // A listed symbolic link: neither it nor its target is touched. The link is judged as not eligible, so its
    // ingestion never starts and fails.
    std::string target = make_doc(dir, "target");
    symlink(target.c_str(), (dir + "/link").c_str());
    write_file(list, record_of(dir + "/link", "-r 60"));
    Tail m0(kMsgLog);
    EXPECT_EQ(intake_list(list, kOpts).status, 0);
    EXPECT_EQ(m0.ids(), std::vector<std::string>{});
    EXPECT_EQ(rmtest::dorn_state(target).immutable, 0);
    EXPECT_EQ(xattr(target, "archive.RMingesterror"), "(absent)");

    // The storage manager failing: only traced.
    doc = one("hsm fails");
    Tail t1(kTrcLog);
    EXPECT_EQ(intake_list(list, kOpts, {"VEMK_HQVMIGRATE_STATUS=3"}).status, 0);
    EXPECT_NE(t1.text().find(" Premigrate rc = 3"), std::string::npos);

    // No premigration directory: 1005, the document still ingested.
    doc = one("no hsm dir");
    ASSERT_EQ(rename((kIc + "/hsm").c_str(), (kIc + "/hsm.away").c_str()), 0);
    Tail m2(kMsgLog);
    EXPECT_EQ(intake_list(list, kOpts).status, 0);
    rename((kIc + "/hsm.away").c_str(), (kIc + "/hsm").c_str());
    EXPECT_EQ(m2.ids(), (std::vector<std::string>{"1600E", "1005W", "1625E"}));
    EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "0");

    // A usage error in one record: that record alone is skipped, the lists are handed over, status 255.
    std::string a = make_doc(dir, "a"), b = make_doc(dir, "b");
    write_file(list, record_of(a, "-r 60 -a 2") + record_of(b, "-r 60"));
    Tail j4(journal_path());
    EXPECT_EQ(intake_list(list, kOpts).status, 255);
    EXPECT_EQ(xattr(a, "archive.RMingesterror"), "(absent)");
    EXPECT_EQ(xattr(b, "archive.RMingesterror"), "0");
    EXPECT_NE(j4.text().find("hqvmigrate\t"), std::string::npos);

    // An unreadable list: 1600, status 255.
    Tail m3(kMsgLog);
    EXPECT_EQ(intake_list("/tmp/no-such.list", kOpts).status, 255);
    EXPECT_EQ(m3.ids(), std::vector<std::string>{"1600E"});
}

// A record whose path runs through one user's symbolic link into another user's directory changes nothing
// there: the document is judged, and would be marked, only as reached beneath the mount without links. Judged
// through the link, the committed document would be eligible, and its ingestion would start and fail.
TEST(IntakeList, NothingIsWrittenThroughAnotherUsersLink)
{
    const std::string theirs = fresh_dir("home1002"), mine = fresh_dir("home1001");
    ASSERT_EQ(chown(theirs.c_str(), 1002, 1002), 0);
    ASSERT_EQ(chown(mine.c_str(), 1001, 1001), 0);
    const std::string doc = make_doc(theirs, "doc");
    ASSERT_EQ(chown(doc.c_str(), 1002, 1002), 0);
    ASSERT_EQ(commit(kCol.c_str(), doc.c_str()), 0);
    const std::string link = mine + "/link";
    ASSERT_EQ(symlink(theirs.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 1001, 1001), 0);
    const std::string list = "/tmp/through-link.list";
    write_file(list, record_of(link + "/doc", "-r 60"));
    const rmtest::DornState before = rmtest::dorn_state(doc);
    for (const char *reapply : {"", "-b"}) {
        std::vector<std::string> opts = kOpts;
        if (reapply[0] != '\0')
            opts.push_back(reapply);
        Tail messages(kMsgLog);
        EXPECT_EQ(intake_list(list, opts).status, 0) << reapply;
        EXPECT_EQ(messages.ids(), std::vector<std::string>{}) << reapply;
        for (const char *mark : {"archive.RMingesterror", "archive.RMretained", "archive.RMmd5sum", "archive.RMreapply",
                                 "archive.RMtmepoch", "archive.RMtmduration"})
            EXPECT_EQ(xattr(doc, mark), "(absent)") << mark << " " << reapply;
        EXPECT_EQ(rmtest::dorn_state(doc).expiration, before.expiration) << reapply;
    }
}

// A crash at each control call of one document's ingestion in turn never leaves the mark "0"; the next
// run completes the ingestion.
TEST(IntakeList, CrashAtEachControlCallLeavesNoFalseCompletion)
{
    const std::string dir = fresh_dir("crash");
    const std::string list = "/tmp/crash.list";
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        std::string doc = make_doc(dir, "doc" + std::to_string(n));
        write_file(list, record_of(doc, "-r 60"));
        Ran r = intake_list(list, kOpts, {"DORN_FAULT_FCNTL_EXIT_AT=" + std::to_string(n)});
        if (r.status == 0)
            break; // the ingestion needs fewer control calls
        ASSERT_EQ(r.status, 99);
        std::string mark = xattr(doc, "archive.RMingesterror");
        EXPECT_TRUE(mark == "(absent)" || mark == "-1") << mark;
        ASSERT_EQ(intake_list(list, kOpts).status, 0);
        EXPECT_EQ(xattr(doc, "archive.RMingesterror"), "0");
        EXPECT_EQ(rmtest::dorn_state(doc).immutable, 1);
        EXPECT_NE(xattr(doc, "archive.RMretained"), "(absent)");
        ASSERT_LT(n, 50);
    }
}

} // namespace
