// mw_run_pipe_cmd over small commands: what lands in the answer buffer and which status comes back.
#include "mw_externalcmd_helper.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The count includes ".", ".." and the descriptor opendir itself holds. That offset is the same on
// every call, so before and after counts can be compared.
int count_open_fds()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr)
        n++;
    closedir(d);
    return n;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct Case {
    const char *name;
    std::vector<std::string> argv;
    int len;                   // answer buffer size
    std::string want;          // answer up to its first NUL
    unsigned char want_status;
};

class RunPipeCmd : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/mw_run_pipe_cmd.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // Removes the marker files a case may have created; unlink of a missing file is harmless
        // here.
        for (const char *f : {"/dollar", "/backquote", "/after"})
            unlink((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }

    // Runs argv with an answer buffer of exactly len bytes on the heap, so that a byte read or written
    // outside it is caught by the address sanitizer.
    static unsigned char run(const std::vector<std::string> &args, int len, std::string *answer)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // The buffer is filled with 'x' so an answer left without its NUL would show. A zero len
        // still gets one element, but nullptr is what is passed.
        std::vector<char> buf(static_cast<size_t>(len > 0 ? len : 1), 'x');
        unsigned char status = mw_run_pipe_cmd(argv.data(), len > 0 ? buf.data() : nullptr, len);
        *answer = len > 0 ? std::string(buf.data()) : std::string();
        return status;
    }

    std::string dir_;
};

TEST_F(RunPipeCmd, AnswersAndStatuses)
{
    const std::string sh = "/bin/sh";
    // Command substitution and backquotes passed as a single printf argument; the marker files
    // must not appear afterwards.
    const std::string hostile = "a $(touch " + dir_ + "/dollar) `touch " + dir_ + "/backquote` b";
    // At most len-1 bytes are kept, plus the NUL, and a single trailing newline is removed only
    // from the kept text. For len 5, "abc\ndef\n" is cut to "abc\n" and gives "abc", while
    // "abcd\n" is cut to "abcd" and stays. A missing tool or a signal gives status 255.
    const Case cases[] = {
        {"one trailing newline removed", {sh, "-c", "printf 'abc\\n'"}, 32, "abc", 0},
        {"only one of two newlines removed", {sh, "-c", "printf 'abc\\n\\n'"}, 32, "abc\n", 0},
        {"other whitespace stays", {sh, "-c", "printf ' abc \\t'"}, 32, " abc \t", 0},
        {"empty output", {sh, "-c", "true"}, 32, "", 0},
        {"cut at len-1", {sh, "-c", "printf '0123456789'"}, 5, "0123", 0},
        {"newline rule on the last kept byte", {sh, "-c", "printf 'abc\\ndef\\n'"}, 5, "abc", 0},
        {"newline beyond the cut is not seen", {sh, "-c", "printf 'abcd\\n'"}, 5, "abcd", 0},
        {"NUL ends the text for the newline rule", {sh, "-c", "printf 'ab\\000c\\n'"}, 32, "ab", 0},
        {"buffer of one byte reads nothing", {sh, "-c", "printf 'abc'"}, 1, "", 0},
        {"long output beyond the buffer does not break the tool",
         {sh, "-c", "printf abc; head -c 200000 /dev/zero; exit 6"}, 4, "abc", 6},
        {"exit code without output", {sh, "-c", "exit 3"}, 32, "", 3},
        {"exit code with output", {sh, "-c", "echo partial; exit 42"}, 32, "partial", 42},
        {"standard error not captured", {sh, "-c", "echo noise >&2; echo out"}, 32, "out", 0},
        {"missing tool", {"/nonexistent/tool"}, 32, "", 255},
        {"tool ended by a signal", {sh, "-c", "printf x; kill -9 $$"}, 32, "x", 255},
        {"shell syntax is one argument", {"/usr/bin/printf", "%s", hostile}, 256, hostile, 0},
        {"no buffer: runs to its end", {sh, "-c", "head -c 200000 /dev/zero; touch " + dir_ + "/after; exit 4"},
         0, "", 4},
    };
    // Taken before all the cases, so any pipe end left open by a run shows as a higher count at
    // the end.
    const int fds_before = count_open_fds();
    for (const Case &c : cases) {
        std::string answer;
        unsigned char status = run(c.argv, c.len, &answer);
        EXPECT_EQ(status, c.want_status) << c.name;
        EXPECT_EQ(answer, c.want) << c.name;
    }
    EXPECT_FALSE(exists(dir_ + "/dollar"));
    EXPECT_FALSE(exists(dir_ + "/backquote"));
    // With no buffer, the command still wrote all 200000 bytes and reached its touch before
    // exiting.
    EXPECT_TRUE(exists(dir_ + "/after"));
    EXPECT_EQ(count_open_fds(), fds_before);
}

} // namespace

namespace {

// The joined form: standard error in the answer with standard output, in the order written, and the
// added environment entries.
TEST(RunPipeCmdJoined, StderrAndEnvironment)
{
    // These are set in the test's own process, so the child inherits them when no list is given.
    setenv("MW_TEST_KEEP", "kept", 1);
    setenv("MW_TEST_REPLACE", "old", 1);
    struct {
        const char *name;
        const char *script;
        std::vector<std::string> add_env; // empty: no list
        std::string want;
        unsigned char want_status;
    } cases[] = {
        {"both streams in order", "echo out1; echo err1 >&2; echo out2; exit 7", {}, "out1\nerr1\nout2", 7},
        {"caller's environment without a list", "echo $MW_TEST_KEEP $MW_TEST_REPLACE", {}, "kept old", 0},
        {"entries added and replaced", "echo $MW_TEST_KEEP $MW_TEST_REPLACE $MW_TEST_NEW; env | grep -c MW_TEST_REPLACE",
         {"MW_TEST_REPLACE=new", "MW_TEST_NEW=added"}, "kept new added\n1", 0},
    };
    for (const auto &c : cases) {
        char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>(c.script),
                        nullptr};
        // The added entries form a null-terminated list; an empty case passes nullptr instead of
        // an empty list.
        std::vector<char *> env;
        for (const std::string &e : c.add_env)
            env.push_back(const_cast<char *>(e.c_str()));
        env.push_back(nullptr);
        std::vector<char> answer(256, 'x');
        // The "grep -c" count of 1 shows that a replaced entry appears once, not twice.
        EXPECT_EQ(mw_run_pipe_cmd_joined(argv, c.add_env.empty() ? nullptr : env.data(), answer.data(), 256),
                  c.want_status)
            << c.name;
        EXPECT_EQ(std::string(answer.data()), c.want) << c.name;
    }
    char *missing[] = {const_cast<char *>("/nonexistent/tool"), nullptr};
    char answer[8];
    // A tool that cannot be run gives 255 and an empty answer, written into the uninitialized
    // buffer.
    EXPECT_EQ(mw_run_pipe_cmd_joined(missing, nullptr, answer, sizeof answer), 255);
    EXPECT_STREQ(answer, "");
}

} // namespace
