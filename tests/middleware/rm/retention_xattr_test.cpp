// The retention attributes byte for byte as getfattr shows them on a dornfs collection, and what the
// codec reads back, including values these writers never produce.
#include "retention_int_xattr.h"
#include "rm_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>

using namespace rmtest;

namespace {

// Renders each byte as two lowercase hex digits after "0x", the form getfattr -e hex prints; "AB"
// gives "0x4142".
std::string hex_of_text(const std::string &text)
{
    std::string out = "0x";
    char buf[3];
    for (unsigned char c : text) {
        snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// Hex text of n zero bytes: zeros(3) is "000000".
std::string zeros(size_t n)
{
    return std::string(2 * n, '0');
}

// The stored bytes of one hold entry: version 1, the name and zeros to 127 bytes.
std::string hold_entry(const std::string &name)
{
    // substr(2) drops the "0x". For "A" the entry is 4 version bytes, 1 name byte and 122 zero
    // bytes, 127 bytes in all.
    return "00000001" + hex_of_text(name).substr(2) + zeros(127 - 4 - name.size());
}

} // namespace

// Each case writes one attribute through its writer and compares the value getfattr prints.
TEST(RetentionXattr, StoredBytes)
{
    std::string dir = test_dir("xattr_bytes");
    std::string doc = make_doc(dir, "doc");
    int fd = open(doc.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char h0[] = "A", h1[] = "B", h2[] = "hold C";
    char *holds[] = {h0, h1, h2};
    char cls[] = "ten_chars_";
    char md5[] = "d41d8cd98f00b204e9800998ecf8427e";
    char retained[] = "2026-12-14 09:30:00";
    char reapply[] = "2026-12-14 09:31:00";
    // Numbers are 8 big-endian bytes after the 4-byte version: 258 becomes 0x102, 86400 becomes
    // 0x15180, and -1 is all ff. Texts carry the version and a trailing NUL. The reapply and
    // ingest values are bare text, and the atomic marker is empty.
    const struct {
        const char *attr;
        std::function<int()> write;
        std::string want;
    } cases[] = {
        {XATTR_RM_TM_DURATION, [&] { return set_xattr_time_duration(doc.c_str(), fd, -1, 0); },
         "0x00000001ffffffffffffffff"},
        {XATTR_RM_TM_EPOCH, [&] { return set_xattr_time_epoch(doc.c_str(), fd, 258, 0); },
         "0x000000010000000000000102"},
        {XATTR_RM_EVENT_DURATION, [&] { return set_xattr_event_duration(doc.c_str(), fd, 86400, XATTR_CREATE); },
         "0x000000010000000000015180"},
        {XATTR_RM_HOLDPOOL, [&] { return set_xattr_hold_pool(doc.c_str(), fd, holds, 3, 0); },
         "0x0000000100000003" + hold_entry("A") + hold_entry("B") + hold_entry("hold C")},
        {XATTR_RM_MNGCLASS, [&] { return set_xattr_classname(doc.c_str(), cls, 0); },
         "0x00000001" + hex_of_text(cls).substr(2) + "00"},
        {XATTR_RM_MD5SUM, [&] { return set_xattr_md5sum(doc.c_str(), fd, md5, 0); },
         "0x00000001" + hex_of_text(md5).substr(2) + "00"},
        {XATTR_RM_RETAINED, [&] { return set_xattr_retained(doc.c_str(), retained, 0); },
         "0x00000001" + hex_of_text(retained).substr(2) + "00"},
        {XATTR_RM_REAPPLY, [&] { return set_xattr_reapply_policy(doc.c_str(), reapply, 0); }, hex_of_text(reapply)},
        {XATTR_RM_INGESTERROR, [&] { return set_xattr_ingest(doc.c_str(), const_cast<char *>("-1"), 0); }, "0x2d31"},
        {XATTR_RM_INDEFATOMIC, [&] { return set_xattr_indef_atomic(doc.c_str(), fd); }, "0x"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.write(), 0) << c.attr;
        EXPECT_EQ(xattr_hex(doc, c.attr), c.want) << c.attr;
    }
    // Sizes the acceptance names: three holds 389 bytes, a 10-character class 15, the checksum 37, retained 24.
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_HOLDPOOL).size(), 2 + 2 * 389u);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_MNGCLASS).size(), 2 + 2 * 15u);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_MD5SUM).size(), 2 + 2 * 37u);
    EXPECT_EQ(xattr_hex(doc, XATTR_RM_RETAINED).size(), 2 + 2 * 24u);
    close(fd);
}

TEST(RetentionXattr, ReadBack)
{
    std::string dir = test_dir("xattr_read");
    std::string doc = make_doc(dir, "doc");
    int fd = open(doc.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    time_t value = 0;
    int found = -1;
    ASSERT_EQ(set_xattr_time_duration(doc.c_str(), fd, -1, 0), 0);
    EXPECT_EQ(get_xattr_time_duration(doc.c_str(), fd, &value, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(value, -1);

    // Three holds fill three buffers; the other five stay as they were.
    char h0[] = "A", h1[] = "B", h2[] = "C";
    char *holds[] = {h0, h1, h2};
    ASSERT_EQ(set_xattr_hold_pool(doc.c_str(), fd, holds, 3, 0), 0);
    // Every buffer is prefilled, so the test can show that only the first count entries are
    // overwritten.
    char buffers[MAX_HOLDS][HOLD_NAME_BUF_SIZE];
    char *out[MAX_HOLDS];
    for (int i = 0; i < MAX_HOLDS; i++) {
        snprintf(buffers[i], sizeof buffers[i], "untouched");
        out[i] = buffers[i];
    }
    int count = 0;
    EXPECT_EQ(get_xattr_hold_pool(doc.c_str(), fd, out, &count, &found), 0);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(out[0], "A");
    EXPECT_STREQ(out[2], "C");
    EXPECT_STREQ(out[3], "untouched");
    EXPECT_STREQ(out[7], "untouched");

    // Absent attributes are "not set", not errors; an existing trigger time cannot be created again.
    char cls[CLASSNAME_BUF_SIZE];
    EXPECT_EQ(get_xattr_classname(doc.c_str(), cls, &found), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(set_xattr_event_epoch(doc.c_str(), fd, 100, XATTR_CREATE), 0);
    EXPECT_EQ(set_xattr_event_epoch(doc.c_str(), fd, 200, XATTR_CREATE), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(get_xattr_event_epoch(doc.c_str(), fd, &value, &found), 0);
    EXPECT_EQ(value, 100);
    // Removing a reapply policy that was never set returns -1.
    EXPECT_EQ(remove_xattr_reapply_policy(doc.c_str()), -1);

    // Values these writers never produce are refused without reading past the buffers.
    const struct {
        const char *attr;
        std::string bytes;
    } damaged[] = {
        {XATTR_RM_TM_EPOCH, std::string("\0\0\0\1\0\0", 6)},
        {XATTR_RM_HOLDPOOL, std::string("\0\0\0\1\0\0\0\x09", 8) + std::string(1016, 'x')},
        {XATTR_RM_HOLDPOOL, std::string("\0\0\0\1\0\0\0\x02", 8) + std::string(127, 'x')},
        {XATTR_RM_MNGCLASS, std::string("\0\0\0\1", 4) + std::string(40, 'x')},
    };
    for (const auto &d : damaged) {
        // fsetxattr stores the raw bytes directly, bypassing the writers.
        ASSERT_EQ(fsetxattr(fd, d.attr, d.bytes.data(), d.bytes.size(), 0), 0) << d.attr;
        // found is reset so the test can show that the getter itself sets it to 0.
        found = -1;
        int rc = 0;
        // attr is a const char*, so the names are compared as strings, not as pointers.
        if (d.attr == std::string(XATTR_RM_TM_EPOCH))
            rc = get_xattr_time_epoch(doc.c_str(), fd, &value, &found);
        else if (d.attr == std::string(XATTR_RM_HOLDPOOL))
            rc = get_xattr_hold_pool(doc.c_str(), fd, out, &count, &found);
        else
            rc = get_xattr_classname(doc.c_str(), cls, &found);
        EXPECT_EQ(rc, -1) << d.attr;
        EXPECT_EQ(found, 0) << d.attr;
    }
    close(fd);
}
