// Staging of metafile writes: the pieces of one document's metafile, written by one caller, collect in a
// staging file of the collection's staging directory; the write that puts the ">" of the first
// "</fields>" into place cuts the file after that tag and applies it to the document.
//
// The table of open staging files is guarded by openfds_mutex. A slot counts the writes that use its
// descriptor, and a slot in use is never taken over for another document, so its descriptor stays open
// until the last of them is done.
#include "attrfs.h"
#include "attrfs_identity.h"
#include "mw_logging.h"
#include "mw_md5.h"
#include "mw_mrsw.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kSlots = 256;
constexpr size_t kStagingMax = 0x40000;     // largest staged metafile
constexpr size_t kReadBackSize = 0x41000;   // read-back buffer
const char kFieldsEnd[] = "</fields>";
constexpr size_t kFieldsEndLen = sizeof kFieldsEnd - 1;

struct qdo_meta_openfd {
    int fd;                // staging file; 0 = slot free
    uint64_t key;          // staging key of document and caller
    struct timeval mtime;  // last use
    int users;             // writes and truncations using fd right now
};

qdo_meta_openfd mf_openfds[kSlots];
pthread_mutex_t openfds_mutex;

bool older(const struct timeval &a, const struct timeval &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

std::string staging_path(uint64_t key)
{
    char name[32];
    snprintf(name, sizeof name, "%08" PRIx64, key);
    return attrfs_utility_path(MF_STAGING_DIR) + "/" + name;
}

// The staging key of path (inode from its lstat) for the caller uid; 0 or -1 when memory runs out.
int staging_key(const char *path, const struct stat &st, uid_t uid, uint64_t *key)
{
    // The caller's uid takes the place of the generation number, so each caller stages apart.
    size_t len = strlen(path) + 17;
    std::unique_ptr<char[]> id(new (std::nothrow) char[len]);
    if (id == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5012, "Unable to allocate memory.");
        return -1;
    }
    snprintf(id.get(), len, "%08llx%08lx%s", static_cast<unsigned long long>(st.st_ino),
             static_cast<unsigned long>(uid), path);
    unsigned char digest[8];
    generate_key(reinterpret_cast<char *>(digest), sizeof digest, id.get(), static_cast<int>(len));
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = (value << 8) | digest[i];
    *key = value;
    return 0;
}

// Looks the document up as the caller and gives its staging key: 0, or -EPERM after message 5005 when
// the caller cannot see the document (or memory runs out for the key).
int locate_for_caller(const char *path, struct stat *st, uint64_t *key)
{
    uid_t uid;
    {
        CallerIdentity caller;
        uid = caller.uid();
        if (lstat(path, st) != 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Errno from lstat()=[%s].", WVX_STRING, strerror(errno));
            MW_MSG(WVX_LEVEL_ERROR, 5005, "Cannot locate file: %1s.", WVX_STRING, path);
            return -EPERM;
        }
    }
    return staging_key(path, *st, uid, key) == 0 ? 0 : -EPERM;
}

// Finds or makes the slot of key and marks it in use; its index, or -1 (after its message or trace).
int take_slot(uint64_t key, const std::string &path)
{
    lin_mutexdown(&openfds_mutex);
    int found = -1, free_slot = -1, oldest = -1;
    for (int i = 0; i < kSlots; i++) {
        qdo_meta_openfd &slot = mf_openfds[i];
        if (slot.fd == 0) {
            if (free_slot < 0)
                free_slot = i;
        } else if (slot.key == key) {
            found = i;
            break;
        } else if (slot.users == 0 && (oldest < 0 || older(slot.mtime, mf_openfds[oldest].mtime))) {
            oldest = i;
        }
    }
    if (found < 0) {
        int chosen = free_slot >= 0 ? free_slot : oldest;
        int fd = chosen >= 0 ? open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0700) : -1;
        if (chosen < 0) {
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Every staging slot is in use.");
        } else if (fd < 0) {
            MW_MSG(WVX_LEVEL_ERROR, 5019, "Error creating temporary file: %1s.", WVX_STRING, path.c_str());
        } else {
            qdo_meta_openfd &slot = mf_openfds[chosen];
            if (slot.fd != 0) {
                std::string old = staging_path(slot.key);
                close(slot.fd);
                if (unlink(old.c_str()) != 0)
                    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error %d unlinking old staging metafile '%s'", WVX_INT, errno,
                             WVX_STRING, old.c_str());
            }
            slot.fd = fd;
            slot.key = key;
            found = chosen;
        }
    }
    if (found >= 0) {
        gettimeofday(&mf_openfds[found].mtime, nullptr);
        mf_openfds[found].users++;
    }
    lin_mutexup(&openfds_mutex);
    return found;
}

void put_slot(int index)
{
    lin_mutexdown(&openfds_mutex);
    mf_openfds[index].users--;
    lin_mutexup(&openfds_mutex);
}

// Reads the staging file back and applies it when this write completed it; the write's result.
int complete_or_wait(int fd, const char *path, const std::string &stage, size_t size, off_t offset,
                     struct stat *st)
{
    std::unique_ptr<char[]> text(new (std::nothrow) char[kReadBackSize]());
    if (text == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to allocate the staging read-back buffer.");
        return -EPERM;
    }
    ssize_t got;
    do {
        got = pread(fd, text.get(), kStagingMax + 1, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error reading staging file: %d.", WVX_INT, errno);
        return -EPERM;
    }
    if (static_cast<size_t>(got) > kStagingMax) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error. Staging file too big. Larger than %d bytes", WVX_INT,
                 static_cast<int>(kStagingMax));
        return -EPERM;
    }
    if (static_cast<size_t>(got) < static_cast<size_t>(offset) + size) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error. Staging file too small. Just wrote %d bytes at %d, but only read %d bytes.",
                 WVX_INT, static_cast<int>(size), WVX_INT, static_cast<int>(offset), WVX_INT, static_cast<int>(got));
        return -EPERM;
    }
    const char *end = strstr(text.get(), kFieldsEnd);
    if (end == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Partial write, </fields> tag does not yet exist. metafile not yet complete.");
        return static_cast<int>(size);
    }
    size_t tag_end = static_cast<size_t>(end - text.get()) + kFieldsEndLen; // just after the ">"
    if (tag_end - 1 < static_cast<size_t>(offset) || tag_end - 1 >= static_cast<size_t>(offset) + size)
        return static_cast<int>(size);
    if (ftruncate(fd, static_cast<off_t>(tag_end)) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error truncating staging file: %d.", WVX_INT, errno);
        return -EPERM;
    }
    std::string stage_copy = stage;
    return attrfs_parse_mf(path, stage_copy.data(), st) == 0 ? static_cast<int>(size) : -EPERM;
}

} // namespace

void generate_key(char *key, int key_len, char *data, int data_len)
{
    KESTO_MD5_CTX ctx;
    md5_init(&ctx);
    md5_hash(&ctx, reinterpret_cast<const uint8_t *>(data), static_cast<uint32_t>(data_len), 1);
    int n = key_len < 16 ? key_len : 16;
    // The digest's bytes in their standard order: each state word little-endian.
    for (int i = 0; i < n; i++)
        key[i] = static_cast<char>((ctx.iv_aucSignature[i / 4] >> (8 * (i % 4))) & 0xff);
}

void attrfs_staging_init(void)
{
    lin_mutexinit(&openfds_mutex);
    memset(mf_openfds, 0, sizeof mf_openfds);
}

int attrfs_write(const char *path, const char *data, size_t size, off_t offset, struct fuse_file_info *fi)
{
    MW_TRACE_ENTER();
    mf::getAndSetLogLevels(col_mnt);
    if (offset != 0)
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Partial NFS write detected.");
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    struct stat st;
    uint64_t key;
    if (locate_for_caller(path, &st, &key) != 0)
        return -EPERM;
    // The metafile is applied to what this check saw; a link could be pointed elsewhere meanwhile.
    if (S_ISLNK(st.st_mode)) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Refusing a metafile written to the symbolic link [%s].", WVX_STRING, path);
        return -EPERM;
    }
    std::string stage = staging_path(key);
    int slot = take_slot(key, stage);
    if (slot < 0)
        return -EPERM;
    int fd = mf_openfds[slot].fd;

    int rc;
    ssize_t written;
    do {
        written = pwrite(fd, data, size, offset);
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        rc = -errno;
    else if (static_cast<size_t>(written) < size)
        rc = static_cast<int>(written);
    else
        rc = complete_or_wait(fd, path, stage, size, offset, &st);
    put_slot(slot);
    // A read through this opening after the write shows what the write changed.
    attrfs_forget_opened_text(fi);
    MW_TRACE_EXIT();
    return rc;
}

int attrfs_truncate(const char *path, off_t size)
{
    if (attrfs_is_own_mount(path))
        return -ENOENT;
    struct stat st;
    uint64_t key;
    if (locate_for_caller(path, &st, &key) != 0)
        return -EPERM;
    int rc = 0;
    lin_mutexdown(&openfds_mutex);
    for (qdo_meta_openfd &slot : mf_openfds) {
        if (slot.fd != 0 && slot.key == key) {
            if (ftruncate(slot.fd, size) != 0) {
                MW_MSG(WVX_LEVEL_ERROR, 5020, "Error truncating file: %1s.", WVX_STRING, path);
                rc = -EPERM;
            }
            break;
        }
    }
    lin_mutexup(&openfds_mutex);
    return rc;
}

int attrfs_ftruncate(const char *path, off_t size, struct fuse_file_info *) { return attrfs_truncate(path, size); }
