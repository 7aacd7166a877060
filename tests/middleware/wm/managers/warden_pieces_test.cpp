// warden's pieces that need no daemon: the status block, the freshness file, the load answer, the
// back-off and the daemon's own lock files. Logging is not set up: the logging calls record nothing.
#include "warden.h"
#include "wm_daemon.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads in binary mode, so NUL bytes and padding blanks take part in the comparisons; a file that
// cannot be opened reads as an empty string.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test using this fixture gets its own fresh directory from mkdtemp, and the directory is
// removed after the test; the ASSERT in SetUp ends the test if no directory could be made.
class TempDir : public testing::Test {
  protected:
    void SetUp() override
    {
        char templ[] = "/tmp/warden_test.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    // The quotes keep the path one shell word; mkdtemp only replaces the X characters, so the name
    // holds no quote.
    void TearDown() override { system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

using StatusFile = TempDir;

TEST_F(StatusFile, OneBlockOfTheTextNulAndBlanksRewrittenInPlace)
{
    const std::string path = dir_ + "/indexer";
    // Longer than a block before: the bytes after the block stay, as the file is never truncated.
    std::ofstream(path) << std::string(70000, 'x');
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    char time_text[] = "2026-01-02 03:04:05";
    // The second call replaces everything the first wrote, including the time, which becomes an
    // empty element when given nullptr.
    ASSERT_EQ(updateRunningStatus(fd, 4242, 0, 1, 3, time_text), 0);
    ASSERT_EQ(updateRunningStatus(fd, 4242, 1, 0, 0, nullptr), 0);
    close(fd);
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<management>\n"
                             "    <manager_pid>4242</manager_pid>\n"
                             "    <managee_is_running>true</managee_is_running>\n"
                             "    <managee_is_enabled>false</managee_is_enabled>\n"
                             "    <managee_unsuccessful_starts>0</managee_unsuccessful_starts>\n"
                             "    <managee_unsuccessful_start_attempt_time></managee_unsuccessful_start_attempt_time>\n"
                             "</management>\n";
    // The block is 65536 bytes: the text, one NUL, then blanks to the end of the block; the last
    // 70000 - 65536 = 4464 bytes are the old x bytes, left untouched.
    std::string want = text + '\0' + std::string(65536 - text.size() - 1, ' ') + std::string(70000 - 65536, 'x');
    EXPECT_EQ(read_file(path), want);

    // A value other than 1 is "false"; a descriptor that cannot be written fails.
    fd = open(path.c_str(), O_RDONLY);
    // A read-only descriptor makes the write fail, so the call reports -1.
    EXPECT_EQ(updateRunningStatus(fd, 1, 2, 2, 0, nullptr), -1);
    close(fd);
}

using Freshness = TempDir;

TEST_F(Freshness, ChangedCreatedUnchangedAndUnreadable)
{
    int last = 0;
    // With no path there is nothing to watch, and the result is 0 (no change).
    EXPECT_EQ(collection_configuration_updated(nullptr, &last), 0);

    std::string path = dir_ + "/fresh";
    last = 0;
    // A missing file is created holding "-1" with mode 0644, the remembered value becomes -1, and
    // the call counts as a change.
    EXPECT_EQ(collection_configuration_updated(path.data(), &last), 1) << "created";
    EXPECT_EQ(last, -1);
    EXPECT_EQ(read_file(path), "-1");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(collection_configuration_updated(path.data(), &last), 0) << "-1 seen";

    std::ofstream(path) << "5\n";
    // init_fg sets the remembered value to 0, so the file's 5 differs and reports 1; the same 5 a
    // second time reports 0.
    init_fg(&last);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(collection_configuration_updated(path.data(), &last), 1);
    EXPECT_EQ(collection_configuration_updated(path.data(), &last), 0);
    // Leading blanks are skipped and text after the digits is ignored, giving 6.
    std::ofstream(path) << "  6 and more";
    EXPECT_EQ(collection_configuration_updated(path.data(), &last), 1);
    EXPECT_EQ(last, 6);

    // Non-digits, an empty file, a value beyond int and a lone sign are all refused with -1, and
    // the remembered value stays 6.
    for (const char *bad : {"abc", "", "99999999999", "-"}) {
        std::ofstream(path) << bad;
        EXPECT_EQ(collection_configuration_updated(path.data(), &last), -1) << bad;
        EXPECT_EQ(last, 6) << bad;
    }

    // A dangling link at the name is never followed: nothing is created at its target.
    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink((dir_ + "/target").c_str(), link.c_str()), 0);
    EXPECT_EQ(collection_configuration_updated(link.data(), &last), -1);
    EXPECT_NE(access((dir_ + "/target").c_str(), F_OK), 0);
    // Not creatable: no such directory.
    std::string nodir = dir_ + "/none/fresh";
    EXPECT_EQ(collection_configuration_updated(nodir.data(), &last), -1);
}

TEST(WardenValues, LoadAnswers)
{
    // Here the whole answer must be a number: any blank or trailing character, or a value beyond
    // int, is refused, and load reads 0 afterwards.
    struct Case {
        const char *answer;
        int rc;
        int load;
    } cases[] = {{"0", 0, 0},      {"3", 0, 3},   {"-3", 0, -3},         {"3x", -1, 0},
                 {"", -1, 0},      {" ", -1, 0},  {"3 ", -1, 0},         {"99999999999", -1, 0},
                 {"2147483647", 0, INT_MAX}};
    for (const Case &c : cases) {
        int load = 0;
        EXPECT_EQ(warden_parse_load_answer(c.answer, &load), c.rc) << c.answer;
        EXPECT_EQ(load, c.load) << c.answer;
    }
}

TEST(WardenValues, FreshnessValues)
{
    struct Case {
        const char *text;
        int rc;
        int value;
    } cases[] = {{"5", 0, 5}, {"\n -7\n", 0, -7}, {"+8x", 0, 8}, {"x8", -1, 0}, {"2147483648", -1, 0}, {"", -1, 0}};
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(warden_parse_freshness_value(c.text, &value), c.rc) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(WardenValues, BackoffIn64Bits)
{
    EXPECT_EQ(warden_backoff_seconds(10, 0, 2, 0), 0u);
    // The cases fit a*b + c*d: 10*3 + 2*0 = 30 and 10*1 + 2*2 = 14.
    EXPECT_EQ(warden_backoff_seconds(10, 3, 2, 0), 30u);
    EXPECT_EQ(warden_backoff_seconds(10, 1, 2, 2), 14u);
    // At the largest inputs both products are UINT_MAX*INT_MAX, and their sum only fits because it
    // is kept in 64 bits.
    EXPECT_EQ(warden_backoff_seconds(UINT_MAX, INT_MAX, UINT_MAX, INT_MAX),
              2 * uint64_t{UINT_MAX} * uint64_t{INT_MAX});
}

using LockDirs = TempDir;

TEST_F(LockDirs, MadeForOurselvesAndNeverThroughAnotherUsersOrALink)
{
    const std::string base = dir_ + "/warden_locks";
    // The doubled slash is accepted; every level is created and none is writable by group or
    // others.
    ASSERT_EQ(wm_make_own_dirs(base.c_str(), "//vemk_collections/c1"), 0);
    struct stat st;
    for (const std::string &d : {base, base + "/vemk_collections", base + "/vemk_collections/c1"}) {
        ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
        EXPECT_EQ(st.st_mode & 022, 0u) << d;
    }
    // Directories that already exist and belong to us are accepted again.
    EXPECT_EQ(wm_make_own_dirs(base.c_str(), "/vemk_collections/c1"), 0) << "again";

    // A link as a directory, a directory others may write, another user's directory: refused.
    ASSERT_EQ(symlink(dir_.c_str(), (base + "/linked").c_str()), 0);
    EXPECT_EQ(wm_make_own_dirs(base.c_str(), "/linked/c1"), -1);
    // Nothing may be created through the link inside the directory it points to.
    EXPECT_NE(access((dir_ + "/c1").c_str(), F_OK), 0);
    ASSERT_EQ(mkdir((base + "/open").c_str(), 0777), 0);
    // The chmod is needed because the umask can clear bits that mkdir was given.
    ASSERT_EQ(chmod((base + "/open").c_str(), 0777), 0);
    EXPECT_EQ(wm_make_own_dirs(base.c_str(), "/open"), -1);
    ASSERT_EQ(mkdir((base + "/theirs").c_str(), 0755), 0);
    // Handing a directory to another user needs the privilege to change ownership, so this ASSERT
    // only passes when the test runs with it.
    ASSERT_EQ(chown((base + "/theirs").c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(wm_make_own_dirs(base.c_str(), "/theirs/c1"), -1);
    // The base itself counts too.
    const std::string theirs_base = dir_ + "/theirs_base";
    ASSERT_EQ(mkdir(theirs_base.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs_base.c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
    // A base owned by another user is refused before anything is made under it.
    EXPECT_EQ(wm_make_own_dirs(theirs_base.c_str(), "/c1"), -1);
}

} // namespace
