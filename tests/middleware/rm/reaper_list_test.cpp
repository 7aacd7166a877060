// reaper's list reader and unescaping without the sandbox: the escape rules and the line-length boundary.
#include "reaper.h"
#include "retention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

int b_is_normal_ingestion = 0;

namespace {

TEST(ReaperList, Unescape)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"/a/b", "/a/b"},
        {"/a\\\\b", "/a\\b"},
        {"/a\\nb", "/a\nb"},
        {"/a\\\\nb", "/a\\nb"},     // the pair is taken first, so "n" stays a letter
        {"/a\\\\\\nb", "/a\\\nb"},
        {"/a\\tb", "/a\\tb"},       // unknown escape: both characters stay
        {"/a\\t\\nb", "/a\\t\nb"},
        {"/a\\", "/a\\"},           // a backslash that ends the path stays
        {"\\\\\\\\", "\\\\"},
    };
    for (const auto &c : cases) {
        std::string buf = c.in;
        unescape(buf.data());
        EXPECT_EQ(std::string(buf.c_str()), c.out) << c.in;
    }
}

TEST(ReaperList, LineLengths)
{
    const std::string longest(REAPER_MAX_PATH, 'a');
    const std::string too_long(REAPER_MAX_PATH + 1, 'b');
    const std::string huge(20000, 'c');
    std::string text = longest + "\n" + too_long + "\n" + huge + "\n/next\n\n/last";
    FILE *list = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(list, nullptr);
    std::vector<char> path(REAPER_MAX_PATH + 1);
    const struct {
        expiry_line_status status;
        std::string path;
    } want[] = {
        {EXPIRY_LINE_OK, longest},          {EXPIRY_LINE_TOO_LONG, ""},   {EXPIRY_LINE_TOO_LONG, ""},
        {EXPIRY_LINE_OK, "/next"},          {EXPIRY_LINE_OK, ""},         {EXPIRY_LINE_NO_NEWLINE, "/last"},
        {EXPIRY_LINE_EOF, ""},
    };
    for (const auto &w : want) {
        expiry_line_status got = read_expiry_line(list, path.data());
        EXPECT_EQ(got, w.status) << w.path.substr(0, 10);
        if (w.status == EXPIRY_LINE_OK || w.status == EXPIRY_LINE_NO_NEWLINE) {
            EXPECT_EQ(std::string(path.data()), w.path);
        }
    }
    fclose(list);
}

} // namespace
