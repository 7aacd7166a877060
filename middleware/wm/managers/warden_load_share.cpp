// The node's load as its wardens share it. Every warden of a node that waits for a right to run with the
// same load calculator and group needs the same answer, and a calculation starts dozens of processes: one
// warden calculates at a time and leaves the answer in a record that the others read.
//
// The record lies in the node's lock directory, which only root may write, and is root's alone (mode
// 0600): no other user can plant, read or change what a root daemon then acts on. A calculation is claimed
// with the record's whole-file lock on an open file description that no command inherits, taken and given
// back as the right to run is (warden_right_take, warden_right_give_back), so the claim goes with a warden
// that is killed. The record is one write of a fixed size with a check value, so a write cut short by a
// writer's death reads as no record at all; and every record says when its calculation began, so a value
// that nobody refreshes any more is never taken for a current one.
#include "warden.h"

#include "mw_paths.h"
#include "wm_daemon.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kShareSubdir[] = "warden_loads";
constexpr mode_t kRecordMode = 0600;
constexpr char kMagic[8] = {'w', 'l', 'o', 'a', 'd', '1', '\n', '\0'};

// The record as it is stored; `check` covers everything before it.
struct Stored {
    char magic[8];
    uint64_t calculator; // hash of the calculator's path
    int32_t group;
    int32_t load;
    int32_t usable;
    int32_t reserved;
    int64_t started_ns; // of the monotonic clock
    uint64_t check;
};

// 64-bit FNV-1a: names the calculator in the record's file name and checks the record.
uint64_t fnv1a(const void *data, size_t size, uint64_t hash = 0xcbf29ce484222325ULL)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; i++) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

uint64_t calculator_hash(const char *calculator) { return fnv1a(calculator, strlen(calculator)); }

uint64_t check_of(const Stored &stored) { return fnv1a(&stored, offsetof(Stored, check)); }

} // namespace

int warden_load_share_open(const char *calculator, int group)
{
    if (wm_make_own_dirs(MW_NODE_LOCK_DIR, kShareSubdir) != 0)
        return -1;
    char path[WARDEN_NAME_SIZE];
    snprintf(path, sizeof path, "%s/%s/group%d_%016" PRIx64, MW_NODE_LOCK_DIR, kShareSubdir, group,
             calculator_hash(calculator));
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kRecordMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Only root writes the directory; a file there that is not a plain file of ours is not used.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        ((st.st_mode & 07777) != kRecordMode && fchmod(fd, kRecordMode) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int warden_load_share_read(int fd, const char *calculator, int group, warden_load_record *record)
{
    Stored stored;
    ssize_t n;
    do {
        n = pread(fd, &stored, sizeof stored, 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof stored) || memcmp(stored.magic, kMagic, sizeof kMagic) != 0 ||
        stored.check != check_of(stored) || stored.calculator != calculator_hash(calculator) ||
        stored.group != group)
        return -1;
    double started = static_cast<double>(stored.started_ns) / 1e9;
    // A start in the future was not measured on this boot's clock.
    if (started > warden_monotonic_seconds())
        return -1;
    record->load = stored.load;
    record->usable = stored.usable != 0;
    record->started = started;
    return 0;
}

int warden_load_share_write(int fd, const char *calculator, int group, const warden_load_record *record)
{
    Stored stored = {};
    memcpy(stored.magic, kMagic, sizeof kMagic);
    stored.calculator = calculator_hash(calculator);
    stored.group = group;
    stored.load = record->load;
    stored.usable = record->usable ? 1 : 0;
    stored.started_ns = static_cast<int64_t>(std::llround(record->started * 1e9));
    stored.check = check_of(stored);
    ssize_t n;
    do {
        n = pwrite(fd, &stored, sizeof stored, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof stored) ? 0 : -1;
}
