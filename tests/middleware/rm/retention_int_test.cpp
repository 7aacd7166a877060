// The cluster file system's retention state through the six operations: flags are changed one at a time
// and a failed query leaves the expiration at 0.
#include "retention_int.h"
#include "rm_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace rmtest;

TEST(RetentionInt, FlagsAndExpiration)
{
    std::string doc = make_doc(test_dir("int_flags"), "doc");
    int fd = open(doc.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(setImmutable(fd), 0);
    ASSERT_EQ(setIndefinite(fd, 1), 0);
    int immutable = -1, indefinite = -1;
    EXPECT_EQ(getImmutable(fd, &immutable), 0);
    EXPECT_EQ(getIndefinite(fd, &indefinite), 0);
    EXPECT_EQ(immutable, 1);
    EXPECT_EQ(indefinite, 1);
    // Turning indefinite retention off leaves the document committed.
    ASSERT_EQ(setIndefinite(fd, 0), 0);
    EXPECT_EQ(getImmutable(fd, &immutable), 0);
    EXPECT_EQ(getIndefinite(fd, &indefinite), 0);
    EXPECT_EQ(immutable, 1);
    EXPECT_EQ(indefinite, 0);

    time_t exp = -1;
    ASSERT_EQ(setExpirationTime(fd, 2000000000), 0);
    EXPECT_EQ(getExpirationTime(fd, &exp), 0);
    EXPECT_EQ(exp, 2000000000);
    EXPECT_EQ(setExpirationTime(fd, 1000000000), -1);
    EXPECT_EQ(errno, EINVAL);
    close(fd);

    // Off the cluster file system every call fails; the expiration output is 0, not its old content.
    int off = open("/tmp", O_RDONLY);
    exp = 12345;
    EXPECT_EQ(getExpirationTime(off, &exp), -1);
    EXPECT_EQ(exp, 0);
    immutable = 7;
    EXPECT_EQ(getImmutable(off, &immutable), -1);
    EXPECT_EQ(immutable, 7);
    close(off);
}
