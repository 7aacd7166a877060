// attrfs mounted over a collection: browsing, annotating, committing and retaining, holds and classes
// through metafiles, staged writes, the caller's identity and concurrent clients.
#include "attrfs_fixture.h"

#include "QDOMetaFileParser.h"
#include "metafile_generator.h"
#include "retention.h"
#include "retention_int.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <regex>
#include <vector>

using namespace attrfs_test;

constexpr size_t kMetafileBuffer = 0x40000;

// The retention services read this flag; the tests call them as attrfs does.
int b_is_normal_ingestion = 0;

namespace {

// The current metafile of doc with extra lines put before its end.
std::string with_fields(const std::string &doc, const std::string &extra)
{
    std::string text = read_file(via(doc));
    size_t end = text.rfind("\n</fields>\n");
    return text.substr(0, end) + extra + text.substr(end);
}

int run_attrdump(const std::string &args, std::string *out, std::string *err)
{
    int status = system((kBin + "attrdump " + args + " >/tmp/ad.out 2>/tmp/ad.err").c_str());
    *out = read_file("/tmp/ad.out");
    *err = read_file("/tmp/ad.err");
    return WEXITSTATUS(status);
}

using Browse = AttrfsMount;
using Annotate = AttrfsMount;
using Retain = AttrfsMount;
using Staging = AttrfsMount;
using Identity = AttrfsMount;
using Concurrency = AttrfsMount;
using Freshness = AttrfsMount;

TEST_F(Browse, FreshDocumentDirectoriesLinksAndOwnMount)
{
    const std::string doc = kCol + "/fresh.txt";
    write_host(doc, "the document's own content");
    EXPECT_EQ(read_file(via(doc)), kEmpty);
    EXPECT_EQ(kEmpty.size(), 62u);
    struct stat st, host;
    ASSERT_EQ(stat(via(doc).c_str(), &st), 0);
    ASSERT_EQ(lstat(doc.c_str(), &host), 0);
    EXPECT_EQ(st.st_size, 62);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_mtim.tv_sec, host.st_ctim.tv_sec);

    // Directories show the host's attributes and entries.
    ASSERT_EQ(stat(via(kCol).c_str(), &st), 0);
    ASSERT_EQ(stat(kCol.c_str(), &host), 0);
    EXPECT_EQ(st.st_mode, host.st_mode);
    EXPECT_EQ(st.st_size, host.st_size);
    bool listed = false;
    DIR *dir = opendir(via(kCol).c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *e = readdir(dir))
        listed |= std::string(e->d_name) == "fresh.txt";
    closedir(dir);
    EXPECT_TRUE(listed);

    // A link stays a link, sized as the host's link: no link is followed to size a metafile.
    symlink("fresh.txt", (kCol + "/link").c_str());
    char target[64] = {};
    EXPECT_EQ(readlink(via(kCol + "/link").c_str(), target, sizeof target), 9);
    EXPECT_STREQ(target, "fresh.txt");
    ASSERT_EQ(lstat(via(kCol + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_size, 9);
    unlink((kCol + "/link").c_str());

    // Mode, owner and time changes succeed and change nothing; nothing is created, removed or moved.
    ASSERT_EQ(lstat(doc.c_str(), &host), 0);
    EXPECT_EQ(chmod(via(doc).c_str(), 0600), 0);
    EXPECT_EQ(chown(via(doc).c_str(), 1001, 1001), 0);
    struct stat after;
    ASSERT_EQ(lstat(doc.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, host.st_mode);
    EXPECT_EQ(after.st_uid, host.st_uid);
    EXPECT_NE(unlink(via(doc).c_str()), 0);
    EXPECT_NE(rename(via(doc).c_str(), via(kCol + "/moved").c_str()), 0);
    EXPECT_NE(mkdir(via(kCol + "/newdir").c_str(), 0755), 0);
    EXPECT_NE(open(via(kCol + "/created").c_str(), O_WRONLY | O_CREAT, 0644), 0 + 1000); // fails or not
    EXPECT_NE(access((kCol + "/created").c_str(), F_OK), 0);
    EXPECT_EQ(listxattr(via(doc).c_str(), nullptr, 0), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(read_file(doc), "the document's own content");

    // The daemon never walks into its own mount.
    EXPECT_NE(stat(via(kMnt).c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(stat(via(kMnt + kCol).c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(stat(via(kCol + "/missing").c_str(), &st), 0);
    EXPECT_EQ(errno, ENOENT);
    struct statvfs vfs;
    EXPECT_EQ(statvfs(via(kCol).c_str(), &vfs), 0);
}

TEST_F(Browse, AttrdumpPrintsTheSameBytes)
{
    const std::string doc = kCol + "/dumped.txt";
    write_host(doc, "x");
    setxattr(doc.c_str(), "user._USER_author_", "A <b> & c", 9, 0);
    std::string out, err;
    EXPECT_EQ(run_attrdump(kCol + " " + doc, &out, &err), 0);
    EXPECT_EQ(out, read_file(via(doc)));
    EXPECT_NE(out.find("<_USER_author_>A &lt;b&gt; &amp; c</_USER_author_>\n"), std::string::npos) << out;
    EXPECT_EQ(err, "");

    struct {
        std::string args, err;
    } cases[] = {
        {kCol, "Usage: " + kBin + "attrdump collection_mount full_path_to_file\n"},
        {kCol + " " + doc + " x", "Usage: " + kBin + "attrdump collection_mount full_path_to_file\n"},
        {"/nowhere " + doc, "Collection Mount error: errno from lstat()=[No such file or directory].\n"},
        {kCol + " /nowhere", "Unable to stat target file '/nowhere' error=[No such file or directory].\n"},
        {"/tmp " + doc, "Error building meta file for '" + doc + "'\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(run_attrdump(c.args, &out, &err), 255) << c.args;
        EXPECT_EQ(out, "") << c.args;
        EXPECT_EQ(err, c.err) << c.args;
    }
}

TEST_F(Browse, SystemFieldsInTheirOrderAndForms)
{
    const std::string doc = kCol + "/stateful.txt";
    write_host(doc, "abc");
    std::string path = doc;
    ASSERT_EQ(setMd5sum(kCol.c_str(), path.data()), 0);
    ASSERT_EQ(setRetained(kCol.c_str(), path.data()), 0);
    ASSERT_EQ(setIngestError(kCol.c_str(), path.data(), -3), 0);
    setxattr(doc.c_str(), "archive.INerror", "7", 1, 0);
    setxattr(doc.c_str(), "user._USER_gone_", "x", 1, 0); // a user attribute that the template lacks
    ASSERT_EQ(setEventRetention(kCol.c_str(), doc.c_str(), 86400), 0);
    ASSERT_EQ(write_metafile(via(doc), with_fields(doc, "<_EVENT_hold_>b</_EVENT_hold_>\n<_EVENT_hold_>a</_EVENT_hold_>\n")),
              EPERM); // the shown _USER_gone_ has no template field, so the current text does not parse
    removexattr(doc.c_str(), "user._USER_gone_");
    ASSERT_EQ(write_metafile(via(doc), with_fields(doc, "<_EVENT_hold_>b</_EVENT_hold_>\n<_EVENT_hold_>a</_EVENT_hold_>\n")),
              0);
    const std::string date = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}";
    const std::regex expected("<\\?xml version=\"1.0\" encoding=\"UTF-8\" \\?>\n\n<fields>\n\n"
                              "<_SYSTEM_eventDuration_>86400</_SYSTEM_eventDuration_>\n"
                              "<_SYSTEM_md5Checksum_>900150983cd24fb0d6963f7d28e17f72</_SYSTEM_md5Checksum_>\n"
                              "<_SYSTEM_retained_>" + date + "</_SYSTEM_retained_>\n"
                              "<_SYSTEM_ingestError_>-3</_SYSTEM_ingestError_>\n"
                              "<_SYSTEM_indexError_>7</_SYSTEM_indexError_>\n"
                              "<_SYSTEM_currentHolds_>(a,b|b,a)</_SYSTEM_currentHolds_>\n"
                              "\n</fields>\n");
    std::string text = read_file(via(doc));
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(Generator, NeverWritesPastItsBuffer)
{
    InitializeMetaParser();
    const std::string doc = kCol + "/sized.txt";
    write_host(doc, "x");
    setxattr(doc.c_str(), "user._USER_author_", "Smith & Sons", 12, 0);
    std::vector<char> buf(kMetafileBuffer, 'z');
    ASSERT_EQ(mf_generate_metafile(kCol.c_str(), buf.data(), buf.size(), nullptr, doc.c_str()), 0);
    const std::string full = buf.data();
    EXPECT_EQ(full, metafile("<_USER_author_>Smith &amp; Sons</_USER_author_>\n"));
    // The text and its terminator fit exactly; one byte less and nothing is written.
    std::vector<char> exact(full.size() + 2, 'z');
    EXPECT_EQ(mf_generate_metafile(kCol.c_str(), exact.data(), full.size() + 1, nullptr, doc.c_str()), 0);
    EXPECT_EQ(std::string(exact.data()), full);
    EXPECT_EQ(exact[full.size() + 1], 'z');
    std::vector<char> small(full.size() + 1, 'z');
    EXPECT_EQ(mf_generate_metafile(kCol.c_str(), small.data(), full.size(), nullptr, doc.c_str()), -1);
    EXPECT_EQ(std::string(small.data(), full.size()), std::string(full.size(), '\0'));
    EXPECT_EQ(small[full.size()], 'z');
    ReleaseMap();
}

TEST_F(Annotate, UserFieldsExternalNamesAndReindexing)
{
    const std::string doc = kCol + "/annotated.txt";
    write_host(doc, "x");
    setxattr(doc.c_str(), "archive.INlevel", "5", 1, 0);
    ASSERT_EQ(write_metafile(via(doc), metafile("<_USER_author_>Smith &amp; Sons</_USER_author_>\n"
                                               "<_USER_department_>R&amp;D</_USER_department_>\n")),
              0);
    EXPECT_EQ(host_xattr(doc, "user._USER_author_"), "Smith & Sons");
    EXPECT_EQ(host_xattr(doc, "user._USER_dept_"), "R&D");
    EXPECT_EQ(host_xattr(doc, "archive.INlevel"), "0");
    std::string shown = read_file(via(doc));
    EXPECT_NE(shown.find("<_USER_department_>R&amp;D</_USER_department_>\n"), std::string::npos) << shown;

    // Writing it back unchanged succeeds; leaving a field out removes it.
    EXPECT_EQ(write_metafile(via(doc), shown), 0);
    EXPECT_EQ(write_metafile(via(doc), metafile("<_USER_author_>Smith &amp; Sons</_USER_author_>\n")), 0);
    EXPECT_EQ(host_xattr(doc, "user._USER_dept_"), "(absent)");
    // The internal name of a field with an external name is refused.
    EXPECT_EQ(write_metafile(via(doc), metafile("<_USER_dept_>x</_USER_dept_>\n")), EPERM);
}

TEST_F(Annotate, FieldTypesAreEnforced)
{
    const std::string doc = kCol + "/typed.txt";
    write_host(doc, "x");
    struct {
        const char *field, *value;
        int err;
    } cases[] = {
        {"pages", "42", 0},           {"pages", "4x", EPERM},         {"pages", "", EPERM},
        {"reviewed", "true", 0},      {"reviewed", "True", EPERM},    {"amount", "-1.5e3", 0},
        {"amount", "nan", EPERM},     {"received", "2009-05-04T12:00:00.250Z", 0},
        {"received", "2009-05-04T12:00:00+02:00", EPERM},             {"author", "", 0},
    };
    for (auto &c : cases) {
        std::string element = std::string("<_USER_") + c.field + "_>" + c.value + "</_USER_" + c.field + "_>\n";
        EXPECT_EQ(write_metafile(via(doc), metafile(element)), c.err) << element;
        if (c.err == 0) {
            EXPECT_EQ(host_xattr(doc, std::string("user._USER_") + c.field + "_"), c.value) << element;
        }
    }
}

TEST_F(Retain, CommitAndRetentionInOneWrite)
{
    const std::string doc = kCol + "/retained.txt";
    write_host(doc, "keep me");
    ASSERT_EQ(write_metafile(via(doc), metafile("<_EVENT_setRetention_>3600</_EVENT_setRetention_>\n"
                                               "<_EVENT_commit_></_EVENT_commit_>\n")),
              0);
    std::string raw = read_file(kRawLog);
    size_t commit = raw.find("type=QDO_EVENT_EXT_COMMIT_DOCUMENT_CONFIRM");
    size_t retain = raw.find("type=QDO_EVENT_EXT_TIME_RETENTION_ATTEMPT");
    ASSERT_NE(commit, std::string::npos) << raw;
    ASSERT_NE(retain, std::string::npos) << raw;
    EXPECT_LT(commit, retain);

    struct stat host, shown;
    ASSERT_EQ(lstat(doc.c_str(), &host), 0);
    EXPECT_EQ(host.st_mode & 0222, 0u);
    EXPECT_NE(system(("echo x >> " + doc + " 2>/dev/null").c_str()), 0);
    EXPECT_NE(unlink(doc.c_str()), 0);
    EXPECT_EQ(read_file(doc), "keep me");
    ASSERT_EQ(stat(via(doc).c_str(), &shown), 0);
    EXPECT_EQ(shown.st_mode & 0777, (host.st_mode & 0777) | 0200);

    std::string text = read_file(via(doc));
    size_t at = text.find("<_SYSTEM_minimumRetention_>");
    ASSERT_NE(at, std::string::npos) << text;
    // A changed system value is refused with message 5039.
    std::string changed = text;
    changed[at + 27] = changed[at + 27] == '2' ? '3' : '2';
    EXPECT_EQ(write_metafile(via(doc), changed), EPERM);
    EXPECT_NE(read_file(kMsgLog).find("KWZID5039E"), std::string::npos);
    EXPECT_EQ(read_file(via(doc)), text);
}

TEST_F(Retain, HoldsAndServiceClasses)
{
    std::ofstream(kCol + "/utility/config/.qdo.serviceclasses")
        << "classname;time_based_retention;event_based_retention;event_based_flag;\ngold;100;0;0\n";
    const std::string doc = kCol + "/held.txt";
    write_host(doc, "x");
    ASSERT_EQ(write_metafile(via(doc), metafile("<_EVENT_hold_>legal</_EVENT_hold_>\n"
                                               "<_EVENT_hold_>R&amp;D</_EVENT_hold_>\n")),
              0);
    std::string text = read_file(via(doc));
    EXPECT_NE(text.find("<_SYSTEM_currentHolds_>R&amp;D,legal</_SYSTEM_currentHolds_>\n"), std::string::npos)
        << text;
    ASSERT_EQ(write_metafile(via(doc), with_fields(doc, "<_EVENT_release_>R&amp;D</_EVENT_release_>\n")), 0);
    text = read_file(via(doc));
    EXPECT_NE(text.find("<_SYSTEM_currentHolds_>legal</_SYSTEM_currentHolds_>\n"), std::string::npos) << text;
    EXPECT_EQ(write_metafile(via(doc), with_fields(doc, "<_EVENT_hold_>" + std::string(31, 'h') + "</_EVENT_hold_>\n")),
              EPERM);

    ASSERT_EQ(write_metafile(via(doc), with_fields(doc, "<_EVENT_setServiceClass_>gold</_EVENT_setServiceClass_>\n")), 0);
    text = read_file(via(doc));
    EXPECT_NE(text.find("<_SYSTEM_serviceClass_>gold</_SYSTEM_serviceClass_>\n"), std::string::npos) << text;
}

TEST_F(Retain, EventValuesBindingAndHiddenFields)
{
    struct {
        const char *name, *body;
        int err;
    } cases[] = {
        {"duration with a blank counts its first number", "<_EVENT_setEventRetention_>12 34</_EVENT_setEventRetention_>", 0},
        {"negative duration", "<_EVENT_setRetention_>-5</_EVENT_setRetention_>", EPERM},
        {"duration out of range", "<_EVENT_setRetention_>99999999999999999999</_EVENT_setRetention_>", EPERM},
        {"hold of 30 characters", "<_EVENT_hold_>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</_EVENT_hold_>", 0},
        {"class name of 64 characters", "<_EVENT_setServiceClass_>"
                                        "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
                                        "</_EVENT_setServiceClass_>", EPERM},
        {"user value of 1025 bytes", nullptr, EPERM},
    };
    for (auto &c : cases) {
        const std::string doc = kCol + "/events.txt";
        write_host(doc, "x");
        std::string body = c.body != nullptr ? c.body : "<_USER_title_>" + std::string(1025, 't') + "</_USER_title_>";
        EXPECT_EQ(write_metafile(via(doc), metafile(body + "\n")), c.err) << c.name;
    }
    const std::string doc = kCol + "/events.txt";
    write_host(doc, "x");
    ASSERT_EQ(write_metafile(via(doc), metafile("<_EVENT_setEventRetention_>60</_EVENT_setEventRetention_>\n")), 0);
    EXPECT_NE(read_file(via(doc)).find("<_SYSTEM_eventDuration_>60</_SYSTEM_eventDuration_>\n"), std::string::npos);

    // A binding field keeps its value once the document is committed; a hidden field's attribute goes.
    const std::string bound = kCol + "/bound.txt";
    write_host(bound, "x");
    setxattr(bound.c_str(), "user._USER_legacyCode_", "old", 3, 0);
    ASSERT_EQ(write_metafile(via(bound), metafile("<_USER_caseNumber_>17</_USER_caseNumber_>\n"
                                                 "<_EVENT_commit_></_EVENT_commit_>\n")),
              0);
    EXPECT_EQ(host_xattr(bound, "user._USER_legacyCode_"), "(absent)");
    EXPECT_EQ(write_metafile(via(bound), metafile("<_USER_caseNumber_>18</_USER_caseNumber_>\n")), EPERM);
    EXPECT_EQ(write_metafile(via(bound), metafile("<_USER_author_>a</_USER_author_>\n")), EPERM);
    EXPECT_EQ(host_xattr(bound, "user._USER_caseNumber_"), "17");
}

TEST_F(Retain, CommitAndApplyPolicyHandsTheDocumentToArrivalMarshal)
{
    const std::string doc = kCol + "/policy.txt";
    write_host(doc, "x");
    const std::string text = metafile("<_EVENT_commit_and_applypolicy_></_EVENT_commit_and_applypolicy_>\n");
    ASSERT_EQ(write_metafile(via(doc), text), 0);
    struct stat st;
    ASSERT_EQ(lstat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    char entry[256];
    snprintf(entry, sizeof entry, "arrival_marshal:entry\t%08llx:00000000:%zu!%s\n",
             static_cast<unsigned long long>(st.st_ino), doc.size(), doc.c_str());
    EXPECT_NE(read_file(getenv("VEMK_JOURNAL")).find(entry), std::string::npos);
}

TEST_F(Staging, PiecesIncompleteTextsAndOversizedWrites)
{
    const std::string doc = kCol + "/staged.txt";
    write_host(doc, "x");
    std::string text = metafile("<_USER_author_>two pieces</_USER_author_>\n");
    size_t split = text.rfind("fields>") + 3; // inside the closing tag's "fields"
    int fd = open(via(doc).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), split, 0), static_cast<ssize_t>(split));
    EXPECT_EQ(host_xattr(doc, "user._USER_author_"), "(absent)");
    ASSERT_EQ(pwrite(fd, text.data() + split, text.size() - split, split), static_cast<ssize_t>(text.size() - split));
    close(fd);
    EXPECT_EQ(host_xattr(doc, "user._USER_author_"), "two pieces");

    std::string open_ended = metafile("<_USER_title_>never</_USER_title_>\n");
    open_ended.resize(open_ended.size() - 11);
    EXPECT_EQ(write_metafile(via(doc), open_ended), 0);
    EXPECT_EQ(host_xattr(doc, "user._USER_title_"), "(absent)");

    std::string big = metafile("<_USER_title_>" + std::string(262145, 'b') + "</_USER_title_>\n");
    fd = open(via(doc).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ssize_t n = write(fd, big.data(), big.size());
    close(fd);
    EXPECT_LT(n, static_cast<ssize_t>(big.size()));
    EXPECT_EQ(host_xattr(doc, "user._USER_title_"), "(absent)");

    // 257 documents staged at once: the one used longest ago loses its staging file, and its second
    // piece then completes nothing.
    std::string head = text.substr(0, split), tail = text.substr(split);
    for (int i = 0; i < 257; i++) {
        std::string d = kCol + "/evict" + std::to_string(i);
        write_host(d, "x");
        fd = open(via(d).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        close(fd);
    }
    int staged = 0;
    DIR *dir = opendir(kStaging.c_str());
    while (dirent *e = readdir(dir))
        staged += e->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(staged, 256);
    for (int i : {0, 256}) {
        std::string d = kCol + "/evict" + std::to_string(i);
        fd = open(via(d).c_str(), O_WRONLY);
        ssize_t n = pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(split));
        close(fd);
        EXPECT_EQ(n, static_cast<ssize_t>(tail.size())) << d;
        EXPECT_EQ(host_xattr(d, "user._USER_author_"), i == 0 ? "(absent)" : "two pieces") << d;
    }

    // Truncation reaches only the staging file.
    EXPECT_EQ(truncate(via(doc).c_str(), 0), 0);
    EXPECT_EQ(read_file(doc), "x");
}

TEST_F(Identity, OwnerReadOnlyDocumentsAndPrivateFiles)
{
    const std::string doc = kCol + "/owned.txt";
    write_host(doc, "x", 0444, 1001);
    const std::string hold = metafile("<_EVENT_hold_>h1</_EVENT_hold_>\n");
    EXPECT_EQ(as_user(1002, [&] { return write_metafile(via(doc), hold); }), EPERM);
    EXPECT_EQ(read_file(via(doc)), kEmpty);
    EXPECT_EQ(as_user(1001, [&] { return write_metafile(via(doc), hold); }), 0);
    EXPECT_NE(read_file(via(doc)).find("<_SYSTEM_currentHolds_>h1<"), std::string::npos);

    // A writable document of another user is changed with the caller's rights, which the host refuses.
    const std::string other = kCol + "/other.txt";
    write_host(other, "x", 0644, 1001);
    EXPECT_EQ(as_user(1002, [&] { return write_metafile(via(other), metafile("<_USER_author_>b</_USER_author_>\n")); }),
              EPERM);
    EXPECT_EQ(host_xattr(other, "user._USER_author_"), "(absent)");
    // Its owner changes it with its own rights; the daemon takes the document's lock as itself.
    EXPECT_EQ(as_user(1001, [&] { return write_metafile(via(other), hold); }), 0);
    EXPECT_NE(read_file(via(other)).find("<_SYSTEM_currentHolds_>h1<"), std::string::npos);

    const std::string secret = kCol + "/secret.txt";
    write_host(secret, "x", 0600, 0);
    EXPECT_EQ(as_user(1002, [&] { return read_file(via(secret)).empty() ? 0 : 1; }), 0);
    EXPECT_EQ(as_user(1002, [&] { return open(via(secret).c_str(), O_RDONLY) < 0 ? errno : 0; }), EPERM);
    mkdir((kCol + "/private").c_str(), 0700);
    EXPECT_EQ(as_user(1002, [&] { return opendir(via(kCol + "/private").c_str()) == nullptr ? errno : 0; }), EPERM);
    // Only user and retention attributes are readable for callers other than root.
    setxattr(doc.c_str(), "user.comment", "c", 1, 0);
    auto read_attr = [&](const char *name) {
        char v[64];
        return lgetxattr(via(doc).c_str(), name, v, sizeof v) < 0 ? errno : 0;
    };
    EXPECT_EQ(as_user(1002, [&] { return read_attr("user.comment"); }), 0);
    EXPECT_NE(as_user(1002, [&] { return read_attr("trusted.dornfs.state"); }), 0);
    EXPECT_EQ(as_user(1001, [&] { return access(via(doc).c_str(), R_OK) == 0 ? 0 : errno; }), 0);
    EXPECT_EQ(as_user(1002, [&] { return access(via(secret).c_str(), R_OK) == 0 ? 0 : errno; }), EPERM);
}

// A hold on a committed document is root's to lift. Its owner's release is refused and recorded as a failed
// release; the hold stays and keeps the document past its retention. Root releases it.
TEST_F(Identity, OnlyRootReleasesAHoldOfACommittedDocument)
{
    const std::string home = kCol + "/held1001", doc = home + "/doc";
    mkdir(home.c_str(), 0755);
    chown(home.c_str(), 1001, 1001);
    write_host(doc, "x", 0644, 1001);
    ASSERT_EQ(as_user(1001, [&] {
                  return write_metafile(via(doc), metafile("<_EVENT_setRetention_>0</_EVENT_setRetention_>\n"
                                                           "<_EVENT_commit_></_EVENT_commit_>\n"));
              }),
              0);
    ASSERT_EQ(write_metafile(via(doc), with_fields(doc, "<_EVENT_hold_>legal2</_EVENT_hold_>\n")), 0);
    const std::string release = with_fields(doc, "<_EVENT_release_>legal2</_EVENT_release_>\n");
    size_t before = read_file(kRawLog).size();
    EXPECT_EQ(as_user(1001, [&] { return write_metafile(via(doc), release); }), EPERM);
    EXPECT_NE(read_file(via(doc)).find("<_SYSTEM_currentHolds_>legal2<"), std::string::npos);
    std::string raw = read_file(kRawLog).substr(before);
    size_t attempt = raw.find("type=QDO_EVENT_EXT_REMOVEHOLD_ATTEMPT");
    size_t failed = raw.find("type=QDO_EVENT_EXT_REMOVEHOLD_FAILED");
    EXPECT_NE(attempt, std::string::npos) << raw;
    EXPECT_NE(failed, std::string::npos) << raw;
    EXPECT_LT(attempt, failed);
    EXPECT_EQ(raw.find("REMOVEHOLD_CONFIRM"), std::string::npos) << raw;
    EXPECT_NE(raw.find(doc), std::string::npos) << raw;
    EXPECT_EQ(as_user(1001, [&] { return unlink(doc.c_str()) == 0 ? 0 : errno; }), EPERM);

    ASSERT_EQ(write_metafile(via(doc), release), 0);
    EXPECT_EQ(read_file(via(doc)).find("legal2"), std::string::npos);
    EXPECT_EQ(as_user(1001, [&] { return unlink(doc.c_str()) == 0 ? 0 : errno; }), 0);
}

// A reader who swaps the file it opened for a link or a directory of links to a private document gets
// nothing of that document's metafile: reads serve only the file that the opening judged.
TEST_F(Identity, ReadsServeOnlyTheFileOpened)
{
    const std::string vault = kCol + "/vault";
    mkdir(vault.c_str(), 0755);
    write_host(vault + "/f", "x", 0600, 0);
    ASSERT_EQ(setxattr((vault + "/f").c_str(), "user._USER_author_", "confidential", 12, 0), 0);
    const std::string home = kCol + "/home1002";
    mkdir(home.c_str(), 0755);
    chown(home.c_str(), 1002, 1002);
    struct Swap {
        std::string opened, moved, link, target;
    };
    const Swap swaps[] = {
        {home + "/f", home + "/f.old", home + "/f", vault + "/f"},
        {home + "/sub/f", home + "/sub.old", home + "/sub", vault},
    };
    for (const Swap &s : swaps) {
        int rc = as_user(1002, [&] {
            mkdir((home + "/sub").c_str(), 0755);
            write_host(s.opened, "mine", 0644, 1002);
            int fd = open(via(s.opened).c_str(), O_RDONLY);
            if (fd < 0)
                return 2;
            if (rename(s.link.c_str(), s.moved.c_str()) != 0 || symlink(s.target.c_str(), s.link.c_str()) != 0)
                return 3;
            char buf[4096] = {};
            ssize_t n = read(fd, buf, sizeof buf - 1);
            close(fd);
            return n > 0 && strstr(buf, "confidential") != nullptr ? 1 : 0;
        });
        EXPECT_EQ(rc, 0) << s.opened;
        unlink(s.link.c_str());
        rename(s.moved.c_str(), s.link.c_str());
    }
}

// attrfs runs with groups 0 and 10 of its own (see the fixture): only the caller's own supplementary groups
// count when the host judges access for the caller.
TEST_F(Identity, OnlyTheCallersGroupsCount)
{
    const gid_t kTeam = 1234;
    const std::string root_dir = kCol + "/groups_root", team_dir = kCol + "/groups_team";
    for (const auto &[dir, gid] : {std::pair<std::string, gid_t>{root_dir, 0}, {team_dir, kTeam}}) {
        mkdir(dir.c_str(), 0750);
        chown(dir.c_str(), 0, gid);
        write_host(dir + "/private", "x", 0640);
        write_host(dir + "/shared", "x", 0664);
        chown((dir + "/private").c_str(), 0, gid);
        chown((dir + "/shared").c_str(), 0, gid);
        ASSERT_EQ(setxattr((dir + "/private").c_str(), "user._USER_author_", "inner", 5, 0), 0);
    }
    const std::string field = metafile("<_USER_author_>b</_USER_author_>\n");
    auto reads_field = [](const std::string &doc) {
        return [doc] { return read_file(via(doc)).find("inner") != std::string::npos ? 1 : 0; };
    };
    // No group of the caller's own: neither the metafile nor a user field.
    EXPECT_EQ(as_user(1001, reads_field(root_dir + "/private")), 0);
    EXPECT_NE(as_user(1001, [&] { return write_metafile(via(root_dir + "/shared"), field); }), 0);
    EXPECT_EQ(host_xattr(root_dir + "/shared", "user._USER_author_"), "(absent)");
    // A supplementary group of the caller is its way in.
    EXPECT_EQ(as_user(1001, reads_field(team_dir + "/private"), {kTeam}), 1);
    EXPECT_EQ(as_user(1001, [&] { return write_metafile(via(team_dir + "/shared"), field); }, {kTeam}), 0);
    EXPECT_EQ(host_xattr(team_dir + "/shared", "user._USER_author_"), "b");
}

// A directory on the path swapped for a link between the write's identity check and the application: the
// changes never reach the file behind the link, and the write fails.
TEST_F(Identity, ChangesLandOnlyOnTheDocumentThatWasJudged)
{
    const std::string home = kCol + "/judged1001", moved = home + ".old", victim_dir = kCol + "/judged1002";
    mkdir(home.c_str(), 0755);
    chown(home.c_str(), 1001, 1001);
    mkdir(victim_dir.c_str(), 0755);
    write_host(home + "/doc", "mine", 0444, 1001);
    write_host(victim_dir + "/doc", "theirs", 0444, 1002);
    ASSERT_EQ(mkfifo(kPause.c_str(), 0600), 0);
    int rc = -1;
    std::thread writer([&] {
        rc = as_user(1001, [&] {
            return write_metafile(via(home + "/doc"),
                                  metafile("<_EVENT_hold_>h</_EVENT_hold_>\n<_USER_author_>x</_USER_author_>\n"));
        });
    });
    // The daemon opens the FIFO for reading once it pauses (within a minute however loaded the machine is).
    int pause = -1;
    for (int i = 0; i < 6000 && pause < 0; i++) {
        pause = open(kPause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (pause < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(pause, 0) << "the application never paused";
    EXPECT_EQ(rename(home.c_str(), moved.c_str()), 0);
    EXPECT_EQ(symlink(victim_dir.c_str(), home.c_str()), 0);
    if (pause >= 0) {
        EXPECT_EQ(write(pause, "g", 1), 1);
        close(pause);
    }
    writer.join();
    unlink(kPause.c_str());
    EXPECT_EQ(rc, EPERM);
    for (const std::string &doc : {victim_dir + "/doc", moved + "/doc"}) {
        EXPECT_EQ(host_xattr(doc, "user._USER_author_"), "(absent)") << doc;
        EXPECT_EQ(host_xattr(doc, "archive.RMholdpool"), "(absent)") << doc;
    }
    std::string raw = read_file(kRawLog);
    EXPECT_EQ(raw.find(victim_dir + "/doc"), std::string::npos);
    EXPECT_EQ(raw.find(home + "/doc"), std::string::npos);
    unlink(home.c_str());
    rename(moved.c_str(), home.c_str());
}

// stat shows nothing the caller could not learn itself: a document it cannot read keeps the host's size,
// and a link keeps its own, whether its target exists behind a closed directory or not.
TEST_F(Identity, AttributesShowNothingTheCallerCannotRead)
{
    const std::string secret = kCol + "/sized1002", closed = kCol + "/closed1002";
    write_host(secret, "x", 0600, 1002);
    ASSERT_EQ(setxattr(secret.c_str(), "user._USER_title_", "a long private title", 20, 0), 0);
    mkdir(closed.c_str(), 0700);
    chown(closed.c_str(), 1002, 1002);
    write_host(closed + "/f", "x", 0644, 1002);
    ASSERT_EQ(setxattr((closed + "/f").c_str(), "user._USER_title_", "another title", 13, 0), 0);
    unlink((kCol + "/peek_f").c_str());
    unlink((kCol + "/peek_g").c_str());
    symlink((closed + "/f").c_str(), (kCol + "/peek_f").c_str());
    symlink((closed + "/g").c_str(), (kCol + "/peek_g").c_str());
    auto size_of = [](const std::string &path) {
        return [path] {
            struct stat st;
            return lstat(via(path).c_str(), &st) == 0 ? static_cast<int>(st.st_size) : -1;
        };
    };
    EXPECT_EQ(as_user(1001, size_of(secret)), 1);
    EXPECT_EQ(as_user(1001, size_of(kCol + "/peek_f")), static_cast<int>((closed + "/f").size()));
    EXPECT_EQ(as_user(1001, size_of(kCol + "/peek_g")), static_cast<int>((closed + "/g").size()));
    // Its owner sees the metafile's size; another caller right after still sees only the host's size.
    EXPECT_GT(as_user(1002, size_of(secret)), 62);
    EXPECT_EQ(as_user(1001, size_of(secret)), 1);
}

// A reader that keeps swapping the name of its own document with a link to a private document gets, read
// after read, either its own metafile or EPERM: never the other file's fields.
TEST_F(Identity, ReadsDuringSwapsNeverShowTheOtherFile)
{
    const std::string home = kCol + "/race1001", closed = kCol + "/race1002";
    mkdir(home.c_str(), 0755);
    chown(home.c_str(), 1001, 1001);
    mkdir(closed.c_str(), 0700);
    chown(closed.c_str(), 1002, 1002);
    write_host(closed + "/f", "x", 0600, 1002);
    ASSERT_EQ(setxattr((closed + "/f").c_str(), "user._USER_caseNumber_", "case-4711", 9, 0), 0);
    int rc = as_user(1001, [&] {
        const std::string doc = home + "/doc", file = home + "/file", link = home + "/link";
        write_host(doc, "mine", 0644, 1001);
        unlink(link.c_str());
        if (symlink((closed + "/f").c_str(), link.c_str()) != 0)
            return 2;
        int fd = open(via(doc).c_str(), O_RDONLY);
        if (fd < 0)
            return 3;
        std::atomic<bool> done{false};
        // The name alternates between the document and the link (moved aside in turn).
        std::thread swapper([&] {
            while (!done) {
                rename(doc.c_str(), file.c_str());
                rename(link.c_str(), doc.c_str());
                rename(doc.c_str(), link.c_str());
                rename(file.c_str(), doc.c_str());
            }
        });
        int leaked = 0;
        for (int i = 0; i < 300 && !leaked; i++) {
            char buf[4096] = {};
            ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
            leaked = n > 0 && strstr(buf, "case-4711") != nullptr;
        }
        done = true;
        swapper.join();
        close(fd);
        return leaked;
    });
    EXPECT_EQ(rc, 0);
}

// A committed document is read-only whatever its mode. One that kept its write bits is changed only by its
// owner, with the daemon's rights (which alone may place a hold on a committed document), and never with
// the rights of another caller whom its mode lets write.
TEST_F(Identity, ACommittedDocumentThatKeptItsWriteBitsIsReadOnly)
{
    const std::string doc = kCol + "/kept_bits.txt";
    write_host(doc, "x", 0666, 1001);
    int fd = open(doc.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setImmutable(fd), 0);
    close(fd);
    struct {
        uid_t caller;
        std::string body;
        int err;
        std::string attr, value; // the attribute and its value afterwards
    } cases[] = {
        {1002, "<_USER_author_>b</_USER_author_>\n", EPERM, "user._USER_author_", "(absent)"},
        {1001, "<_EVENT_hold_>kept</_EVENT_hold_>\n", 0, "archive.RMholdpool", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(as_user(c.caller, [&] { return write_metafile(via(doc), metafile(c.body)); }), c.err) << c.body;
        if (!c.value.empty()) {
            EXPECT_EQ(host_xattr(doc, c.attr), c.value) << c.body;
        }
    }
    EXPECT_NE(read_file(via(doc)).find("<_SYSTEM_currentHolds_>kept</_SYSTEM_currentHolds_>\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(doc.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// The threads of a process, and how many of them are inside an open.
struct Threads {
    int total = 0;
    int opening = 0;
};

Threads threads_of(pid_t pid)
{
    Threads threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return threads;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        threads.total++;
        long call = -1;
        std::istringstream(read_file(tasks + "/" + e->d_name + "/syscall")) >> call;
        threads.opening += call == SYS_openat;
    }
    closedir(dir);
    return threads;
}

// A caller that swaps its document for a FIFO after the kernel looked the name up, then opens the metafile,
// is answered at once: no attrfs thread waits on the FIFO, and none is left behind by openers killed while
// they wait, as a user would kill them.
TEST_F(Identity, ADocumentSwappedForAFifoIsRefusedWithoutWaiting)
{
    constexpr int kOpeners = 20;
    constexpr int kWaitSteps = 1000; // 20 s in steps of 20 ms for the openers, and again for attrfs's threads
    const std::string home = kCol + "/fifo1001";
    mkdir(home.c_str(), 0755);
    chown(home.c_str(), 1001, 1001);
    const Threads idle = threads_of(daemon_);
    std::vector<pid_t> openers;
    for (int i = 0; i < kOpeners; i++) {
        const std::string name = home + "/f" + std::to_string(i);
        pid_t pid = fork();
        if (pid == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(1001) != 0 || setuid(1001) != 0)
                _exit(250);
            struct stat st;
            write_host(name, "x", 0644, 1001);
            if (stat(via(name).c_str(), &st) != 0 || unlink(name.c_str()) != 0 || mkfifo(name.c_str(), 0644) != 0)
                _exit(2);
            int fd = open(via(name).c_str(), O_RDONLY);
            _exit(fd < 0 ? 0 : 1);
        }
        openers.push_back(pid);
    }
    int answered = 0;
    for (int step = 0; step < kWaitSteps && answered < kOpeners; step++) {
        for (pid_t &pid : openers) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                pid = -1;
                answered++;
            }
        }
        if (answered < kOpeners)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(answered, kOpeners) << "openers still waiting are killed";
    for (pid_t pid : openers)
        if (pid > 0)
            kill(pid, SIGKILL);
    Threads after = threads_of(daemon_);
    for (int step = 0; step < kWaitSteps && after.opening > 0; step++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = threads_of(daemon_);
    }
    EXPECT_EQ(after.opening, 0) << "attrfs threads waiting in an open";
    EXPECT_LT(after.total, idle.total + kOpeners) << "threads when idle: " << idle.total;
    // Threads left waiting (the fault) are let go, and with them the killed openers, whose request the
    // kernel waits out.
    for (int i = 0; i < kOpeners; i++) {
        const std::string name = home + "/f" + std::to_string(i);
        int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        unlink(name.c_str());
    }
    for (pid_t pid : openers)
        if (pid > 0)
            waitpid(pid, nullptr, 0);
}

// The change list that the hand-off gives to arrival_marshal, which runs as root, is not the caller's
// file: a caller who could open it could add any document to it.
TEST_F(Identity, ChangeListIsNotTheCallersFile)
{
    const std::string doc = kCol + "/policy1001.txt";
    write_host(doc, "x", 0644, 1001);
    int rc = as_user(1001, [&] {
        int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, "/tmp", IN_CREATE) < 0)
            return 2;
        std::thread writer([&] {
            write_metafile(via(doc), metafile("<_EVENT_commit_and_applypolicy_></_EVENT_commit_and_applypolicy_>\n"));
            close(open("/tmp/attrfs_test_written", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        });
        int result = 3;
        alignas(inotify_event) char events[4096];
        while (result == 3) {
            ssize_t n = read(watch, events, sizeof events);
            for (ssize_t at = 0; result == 3 && at < n;) {
                auto *e = reinterpret_cast<inotify_event *>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len != 0 && strcmp(e->name, "attrfs_test_written") == 0)
                    result = 4; // the write ended without a change list
                if (e->len == 0 || strncmp(e->name, "mf_commitandretain_tmpfile", 26) != 0)
                    continue;
                int fd = open(("/tmp/" + std::string(e->name)).c_str(), O_WRONLY | O_APPEND);
                result = fd >= 0 ? 1 : 0;
                if (fd >= 0)
                    close(fd);
            }
        }
        writer.join();
        close(watch);
        unlink("/tmp/attrfs_test_written");
        return result;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(read_file(getenv("VEMK_JOURNAL")).find("!" + doc + "\n"), std::string::npos);
    DIR *tmp = opendir("/tmp");
    ASSERT_NE(tmp, nullptr);
    while (dirent *e = readdir(tmp))
        EXPECT_NE(strncmp(e->d_name, "mf_commitandretain_tmpfile", 26), 0) << e->d_name;
    closedir(tmp);
}

TEST_F(Concurrency, EightClientsTwoHundredDocuments)
{
    constexpr int kThreads = 8, kPerThread = 25;
    for (int i = 0; i < kThreads * kPerThread; i++)
        write_host(kCol + "/c" + std::to_string(i), "x");
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        clients.emplace_back([t, &failures] {
            for (int k = 0; k < kPerThread; k++) {
                int i = t * kPerThread + k;
                std::string doc = kCol + "/c" + std::to_string(i);
                std::string body = "<_USER_pages_>" + std::to_string(i) + "</_USER_pages_>\n<_EVENT_hold_>h" +
                                   std::to_string(i) + "</_EVENT_hold_>\n";
                if (write_metafile(via(doc), metafile(body)) != 0)
                    failures++;
            }
        });
    }
    for (auto &c : clients)
        c.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kThreads * kPerThread; i++) {
        std::string doc = kCol + "/c" + std::to_string(i);
        std::string n = std::to_string(i);
        EXPECT_EQ(read_file(via(doc)), metafile("<_SYSTEM_currentHolds_>h" + n + "</_SYSTEM_currentHolds_>\n"
                                                "<_USER_pages_>" + n + "</_USER_pages_>\n"));
    }
}

// Every kind of change to a document or to the field template shows in the very next stat and read through
// the mount, though the metafile of the unchanged document was generated (and kept) just before: the text
// read is the one generated afresh (by attrdump), also after a change that the text does not show.
TEST_F(Freshness, EveryChangeShowsInTheNextStatAndRead)
{
    const std::string templ = kCol + "/utility/config/metafile.xml";
    const std::string saved_template = read_file(templ);
    std::ofstream(kCol + "/utility/config/.qdo.serviceclasses")
        << "classname;time_based_retention;event_based_retention;event_based_flag;\ngold;100;0;0\n";
    const std::string doc = kCol + "/changing.txt";
    auto through = [&](const std::string &body) { EXPECT_EQ(write_metafile(via(doc), metafile(body)), 0) << body; };
    auto control = [&](const std::function<int(int)> &call) {
        int fd = open(doc.c_str(), O_RDONLY);
        EXPECT_EQ(call(fd), 0);
        close(fd);
    };
    struct {
        const char *name;
        std::function<void()> change;
        std::string shown;
    } cases[] = {
        {"user field beside the mount",
         [&] { setxattr(doc.c_str(), "user._USER_author_", "beside", 6, 0); },
         "<_USER_author_>beside</_USER_author_>\n"},
        {"user field through the mount", [&] { through("<_USER_author_>through</_USER_author_>\n"); },
         "<_USER_author_>through</_USER_author_>\n"},
        {"hold", [&] { through("<_EVENT_hold_>h1</_EVENT_hold_>\n"); }, "<_SYSTEM_currentHolds_>h1</_SYSTEM_currentHolds_>\n"},
        {"service class", [&] { through("<_EVENT_setServiceClass_>gold</_EVENT_setServiceClass_>\n"); },
         "<_SYSTEM_serviceClass_>gold</_SYSTEM_serviceClass_>\n"},
        {"event-based retention", [&] { through("<_EVENT_setEventRetention_>60</_EVENT_setEventRetention_>\n"); },
         "<_SYSTEM_eventDuration_>60</_SYSTEM_eventDuration_>\n"},
        {"expiration time through the control call beside the mount",
         [&] { control([](int fd) { return setExpirationTime(fd, 2000000000); }); }, "<_SYSTEM_minimumRetention_>"},
        {"template edit",
         [&] {
             std::string edited = saved_template;
             const std::string field = "<_USER_author_ field_type=\"user\" type=\"string\"";
             edited.replace(edited.find(field), field.size(), field + " externalname=\"writer\"");
             std::ofstream(templ) << edited;
         },
         "<_USER_writer_>author</_USER_writer_>\n"},
        {"indefinite retention through the control call beside the mount",
         [&] { control([](int fd) { return setIndefinite(fd, 1); }); }, ""},
        {"commit and retention", [&] { through("<_EVENT_setRetention_>3600</_EVENT_setRetention_>\n<_EVENT_commit_></_EVENT_commit_>\n"); },
         "<_SYSTEM_minimumRetention_>"},
    };
    for (auto &c : cases) {
        write_host(doc, "x", 0644);
        setxattr(doc.c_str(), "user._USER_author_", "author", 6, 0);
        // The unchanged metafile is kept only once the clock has passed the last change.
        struct stat host, tst;
        ASSERT_EQ(stat(doc.c_str(), &host), 0);
        ASSERT_EQ(stat(templ.c_str(), &tst), 0);
        for (struct timespec now = {0, 0};;) {
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            auto after = [&](const struct timespec &t) {
                return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec > t.tv_nsec);
            };
            if (after(host.st_ctim) && after(tst.st_ctim))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::string before = read_file(via(doc));
        struct stat shown;
        ASSERT_EQ(stat(via(doc).c_str(), &shown), 0);
        EXPECT_EQ(static_cast<size_t>(shown.st_size), before.size()) << c.name;
        if (!c.shown.empty()) {
            EXPECT_EQ(before.find(c.shown), std::string::npos) << c.name;
        }

        c.change();
        ASSERT_EQ(stat(via(doc).c_str(), &shown), 0);
        const std::string after = read_file(via(doc));
        if (!c.shown.empty()) {
            EXPECT_NE(after.find(c.shown), std::string::npos) << c.name << "\n" << after;
        }
        std::string fresh, err;
        EXPECT_EQ(run_attrdump(kCol + " " + doc, &fresh, &err), 0) << err;
        EXPECT_EQ(after, fresh) << c.name;
        EXPECT_EQ(static_cast<size_t>(shown.st_size), after.size()) << c.name;
        std::ofstream(templ) << saved_template;
    }
    // A committed document shows the host's mode with the owner-write bit.
    struct stat host, shown;
    ASSERT_EQ(lstat(doc.c_str(), &host), 0);
    ASSERT_EQ(stat(via(doc).c_str(), &shown), 0);
    EXPECT_EQ(host.st_mode & 0222, 0u);
    EXPECT_EQ(shown.st_mode & 0777, (host.st_mode & 0777) | 0200);
}

// A write through an opening that also reads shows in its next read; every other read of an opening
// serves the text generated when it was opened.
TEST_F(Freshness, AnOpeningReadsTheTextOfItsOpenUntilItWrites)
{
    const std::string doc = kCol + "/opened.txt";
    write_host(doc, "x");
    int fd = open(via(doc).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    setxattr(doc.c_str(), "user._USER_author_", "later", 5, 0);
    char buf[4096] = {};
    ASSERT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(std::string(buf), kEmpty);
    const std::string text = metafile("<_USER_title_>written</_USER_title_>\n");
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    memset(buf, 0, sizeof buf);
    ASSERT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_NE(std::string(buf).find("<_USER_title_>written</_USER_title_>\n"), std::string::npos) << buf;
    close(fd);
}

TEST(Startup, CommandLineMessages)
{
    std::string err;
    EXPECT_EQ(run_attrfs({"/tmp"}, &err), 255);
    EXPECT_EQ(err, "\nKWZID_MF5001E Mountpoint option required..\n");
    EXPECT_EQ(run_attrfs({"-h"}, &err), 0);
    const std::string own = "\n[attrfs]\n    -o colmnt=DIR          DORN collection mount point\n";
    ASSERT_GE(err.size(), own.size());
    EXPECT_EQ(err.substr(err.size() - own.size()), own);
    EXPECT_NE(err.find("-o allow_other"), std::string::npos);

    // A regular file in place of the staging directory stops the start with message 5004.
    ASSERT_EQ(rename(kStaging.c_str(), (kStaging + ".saved").c_str()), 0);
    std::ofstream(kStaging) << "";
    mkdir("/tmp/mfmnt4", 0755);
    EXPECT_EQ(run_attrfs({"/tmp/mfmnt4", "-o", "colmnt=" + kCol}, &err), 255);
    unlink(kStaging.c_str());
    ASSERT_EQ(rename((kStaging + ".saved").c_str(), kStaging.c_str()), 0);
    const std::string log = read_file(kMsgLog);
    const size_t at = log.find("KWZID5004E");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::string text = " " + kStaging + " is not a directory.";
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), text.size())), text) << line;
}

// Steps of 20 ms to wait for the daemon to empty the staging directory: a minute, since a loaded machine
// may take long; the waits end as soon as it is empty.
constexpr int kStagingWaitSteps = 3000;

TEST(Startup, StagingIsEmptiedAtMountAndUnmount)
{
    std::ofstream(kStaging + "/leftover") << "old";
    const std::string mnt = "/tmp/mfmnt2";
    mkdir(mnt.c_str(), 0755);
    std::string err;
    // In the background, so that a leftover of this test shows as a mounted file system.
    ASSERT_EQ(run_attrfs({mnt, "-o", "colmnt=" + kCol}, &err), 0) << err;
    for (int i = 0; i < kStagingWaitSteps && access((kStaging + "/leftover").c_str(), F_OK) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(access((kStaging + "/leftover").c_str(), F_OK), -1);
    const std::string doc = kCol + "/unfinished.txt";
    write_host(doc, "x");
    EXPECT_EQ(write_metafile(mnt + doc, "<fields>"), 0);
    int staged = 0;
    DIR *dir = opendir(kStaging.c_str());
    while (dirent *e = readdir(dir))
        staged += e->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(staged, 1);
    // Named by the first 8 bytes of the MD5 digest of inode, generation (root's 0) and path with their
    // terminator, read as a little-endian number.
    struct stat st;
    ASSERT_EQ(lstat(doc.c_str(), &st), 0);
    char id[256];
    int len = snprintf(id, sizeof id, "%08llx%08lx%s", static_cast<unsigned long long>(st.st_ino), 0UL, doc.c_str());
    std::ofstream("/tmp/key.txt", std::ios::binary).write(id, len + 1);
    FILE *md5 = popen("md5sum /tmp/key.txt", "r");
    char digest[33] = {};
    ASSERT_EQ(fread(digest, 1, 32, md5), 32u);
    pclose(md5);
    // The file name prints that number with "%08llx": leading zeros beyond eight digits are not written.
    std::string hex;
    for (int i = 7; i >= 0; i--)
        hex.append(digest + 2 * i, 2);
    char name[17];
    snprintf(name, sizeof name, "%08llx", std::stoull(hex, nullptr, 16));
    EXPECT_EQ(access((kStaging + "/" + name).c_str(), F_OK), 0) << name;
    ASSERT_EQ(umount(mnt.c_str()), 0);
    for (int i = 0; i < kStagingWaitSteps && access((kStaging).c_str(), F_OK) == 0; i++) {
        dir = opendir(kStaging.c_str());
        staged = 0;
        while (dirent *e = readdir(dir))
            staged += e->d_name[0] != '.';
        closedir(dir);
        if (staged == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(staged, 0);
}

} // namespace

namespace {

size_t journal_lines(const std::string &start)
{
    std::istringstream in(read_file(getenv("VEMK_JOURNAL")));
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind(start, 0) == 0;
    return n;
}

TEST(Startup, QuietCollectionStartsQuietAndLevelsAreReadOncePerTenSeconds)
{
    const std::string config = kCol + "/utility/config/collection.xml";
    const std::string saved = read_file(config);
    std::ofstream(config) << "<collection><logginglevel>0</logginglevel><tracinglevel>0</tracinglevel></collection>\n";
    const std::string doc = kCol + "/quiet.txt";
    write_host(doc, "x");
    const size_t logged = read_file(kMsgLog).size();

    const std::string mnt = "/tmp/mfmnt3";
    mkdir(mnt.c_str(), 0755);
    std::string err;
    ASSERT_EQ(run_attrfs({mnt, "-o", "colmnt=" + kCol}, &err), 0) << err;
    const size_t reads = journal_lines("xq_value\tcollection/logginglevel");
    struct stat st;
    EXPECT_NE(stat((mnt + kCol + "/missing").c_str(), &st), 0); // message 5005 at any level but OFF
    EXPECT_EQ(read_file(mnt + doc), kEmpty);
    EXPECT_EQ(read_file(mnt + doc), kEmpty);
    EXPECT_EQ(journal_lines("xq_value\tcollection/logginglevel"), reads);
    ASSERT_EQ(umount(mnt.c_str()), 0);
    EXPECT_EQ(read_file(kMsgLog).size(), logged);
    std::ofstream(config) << saved;
}

} // namespace
