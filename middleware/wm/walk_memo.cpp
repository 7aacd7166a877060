// The node's memo of walk results (walk_memo.h): one file per kind of walk, holding one record
//
//   magic (8 bytes) | key length (u32) | payload length (u64) | key | payload | check (16 bytes)
//
// where the check is the MD5 digest of everything before it.
#include "walk_memo.h"

#include "mw_paths.h"
#include "wm_daemon.h"
#include "wm_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kMemoSubdir[] = "walk_memo";
// All eight bytes, the NUL included, are compared, so a file with any other lead is refused before
// its check is computed.
constexpr char kMagic[8] = {'w', 'm', 'e', 'm', 'o', '1', '\n', '\0'};
constexpr mode_t kMemoMode = 0600;
// The MD5 digest length; walk_memo_recall splits this many final bytes off as the check.
constexpr size_t kCheckSize = 16;
// No walk result comes near this; a larger file is not ours to read whole.
constexpr off_t kMaxRecord = 64 * 1024 * 1024;
// Caps each length handed to md5_hash so that it fits add's uint32_t piece; 3 GiB of input go in
// three pieces.
constexpr uint32_t kMaxPiece = 1u << 30;

std::string md5_of(const std::string &data)
{
    WalkKey key;
    key.add(data.data(), data.size());
    return key.digest();
}

std::string memo_path(const char *kind) { return std::string(MW_NODE_LOCK_DIR "/") + kMemoSubdir + "/" + kind; }

// A memo file is used only when it is a plain file of this user that nobody else may write.
bool trusted(int fd)
{
    // fstat on the open descriptor judges the very file that will be read, not whatever the path
    // names by then.
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size <= kMaxRecord;
}

bool read_whole(int fd, std::string *data)
{
    char block[16384];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Checked before appending, so a file that grew after trusted looked at its size still
        // cannot push the buffer past kMaxRecord.
        if (data->size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxRecord))
            return false;
        data->append(block, static_cast<size_t>(n));
    }
}

template <typename T> void put(std::string *out, T value)
{
    out->append(reinterpret_cast<const char *>(&value), sizeof value);
}

template <typename T> bool take(const std::string &in, size_t *at, T *value)
{
    // The subtraction cannot wrap, since *at only grows by takes that succeeded; after the 8-byte
    // magic, a 10-byte record has no room for the u32.
    if (in.size() - *at < sizeof *value)
        return false;
    memcpy(value, in.data() + *at, sizeof *value);
    *at += sizeof *value;
    return true;
}

} // namespace

WalkKey::WalkKey() { md5_init(&ctx_); }

size_t WalkKey::strlen_with_nul(const char *text) { return strlen(text) + 1; }

void WalkKey::add(const void *data, size_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    while (size > 0) {
        uint32_t piece = size > kMaxPiece ? kMaxPiece : static_cast<uint32_t>(size);
        md5_hash(&ctx_, bytes, piece, 0);
        bytes += piece;
        size -= piece;
    }
}

bool WalkKey::add_file(const char *path)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    std::string content;
    bool ok = false;
    try {
        ok = read_whole(fd, &content);
    } catch (const std::bad_alloc &) {
    }
    close(fd);
    if (ok) {
        // The length goes in first, so contents split differently over two files, such as "ab"
        // then "c" against "a" then "bc", give different digests.
        uint64_t size = content.size();
        add(&size, sizeof size);
        add(content.data(), content.size());
    }
    return ok;
}

std::string WalkKey::digest()
{
    // The final call with no data closes the MD5 context, and the signature is read from it
    // afterwards.
    md5_hash(&ctx_, nullptr, 0, 1);
    return std::string(reinterpret_cast<const char *>(ctx_.iv_aucSignature), sizeof ctx_.iv_aucSignature);
}

bool walk_memo_recall(const char *kind, const std::string &key, std::string *payload)
{
    std::string record;
    try {
        int fd;
        do {
            // O_NOFOLLOW refuses a link at the path and O_NONBLOCK keeps a FIFO from stalling the
            // open; trusted then refuses anything but a plain file.
            fd = open(memo_path(kind).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return false;
        bool ok = trusted(fd) && read_whole(fd, &record);
        close(fd);
        if (!ok || record.size() < sizeof kMagic + kCheckSize ||
            memcmp(record.data(), kMagic, sizeof kMagic) != 0)
            return false;
        const size_t body = record.size() - kCheckSize;
        if (md5_of(record.substr(0, body)) != record.substr(body))
            return false;
        size_t at = sizeof kMagic;
        uint32_t key_size = 0;
        uint64_t payload_size = 0;
        // For example, a 16-byte key and a 100-byte payload make body 136 and at 20 after both
        // lengths, and 136 - 20 must equal 16 + 100; at > body is tested first so that the
        // subtraction cannot wrap.
        if (!take(record, &at, &key_size) || !take(record, &at, &payload_size) || at > body ||
            body - at != key_size + payload_size || key_size != key.size() || record.compare(at, key_size, key) != 0)
            return false;
        payload->assign(record, at + key_size, payload_size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void walk_memo_keep(const char *kind, const std::string &key, const std::string &payload)
{
    try {
        std::string record(kMagic, sizeof kMagic);
        put(&record, static_cast<uint32_t>(key.size()));
        put(&record, static_cast<uint64_t>(payload.size()));
        record += key;
        record += payload;
        record += md5_of(record);
        if (record.size() > static_cast<size_t>(kMaxRecord) || wm_make_own_dirs(MW_NODE_LOCK_DIR, kMemoSubdir) != 0)
            return;
        int fd;
        do {
            // There is no O_TRUNC, so an existing file is cut only after trusted accepts it, and a
            // file that fails the test is left untouched.
            fd = open(memo_path(kind).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kMemoMode);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return;
        // A reader that comes between the two steps, or while another process writes, finds the check
        // failing and walks.
        if (trusted(fd) && ftruncate(fd, static_cast<off_t>(record.size())) == 0)
            wm_write_all(fd, record.data(), record.size());
        // Truncating to the new size first leaves no tail of a longer earlier record; an
        // incomplete write fails its check at the next recall.
        close(fd);
    } catch (const std::bad_alloc &) {
    }
}
