// tally's per-type buffer at the edge of its free space: a path whose length equals the bytes still free
// needs one byte more for its newline, so the buffer must grow first. Under ASan a newline written past
// the end is reported at once; in every build the counts and the bytes show it.
#include "tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TallyBuffer, PathAsLongAsTheFreeSpaceGrowsTheBuffer)
{
    const size_t step = TALLY_BUFFER_STEP;
    // The first path's length; the second is as long as the space left after it (or that less one, so that
    // it and its newline fill the buffer exactly); a third follows.
    const struct {
        size_t first, second;
    } cases[] = {
        {1, step - 2}, {1, step - 3}, {100, step - 101}, {100, step - 102}, {step - 2, 1}, {step - 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        tally_buffer_set set;
        ASSERT_EQ(alloc_buffers(&set), 0);
        tally_buffer *buffer = get_buffer(&set, "A", 1);
        ASSERT_NE(buffer, nullptr);
        const std::vector<std::string> paths = {"/" + std::string(c.first - 1, 'a'),
                                                "/" + std::string(c.second - 1, 'b'), "/third"};
        std::string expected;
        for (const std::string &path : paths) {
            ASSERT_EQ(write_filename_to_buffer(buffer, path.data(), path.size()), 0);
            expected += path + "\n";
            ASSERT_LE(buffer->free, buffer->size);
            ASSERT_EQ(buffer->size - buffer->free, expected.size());
            ASSERT_EQ(buffer->write_pos, buffer->data + expected.size());
        }
        EXPECT_EQ(std::string(buffer->data, expected.size()), expected);
        free_buffers(&set);
    }
}

} // namespace
