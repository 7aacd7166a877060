// The commit-and-apply-policy hand-off to the ingest coordinator.
#include "attrfs_handoff.h"
#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMarshalOutputSize = 32768;
const char kCommitListTemplate[] = "/tmp/mf_commitandretain_tmpfileXXXXXX";

// The calling thread's file-system identity becomes the daemon's own for the guard's lifetime. The change
// list is created and removed with it: arrival_marshal runs as root, and a caller who owned the list
// could add any document to it before it is read.
class DaemonIdentity {
public:
    DaemonIdentity() : prev_uid_(setfsuid(geteuid())), prev_gid_(setfsgid(getegid())) {}
    ~DaemonIdentity()
    {
        // The group first, while the user may still change it.
        setfsgid(prev_gid_);
        setfsuid(prev_uid_);
    }
    DaemonIdentity(const DaemonIdentity &) = delete;
    DaemonIdentity &operator=(const DaemonIdentity &) = delete;

private:
    int prev_uid_;
    int prev_gid_;
};

} // namespace

int get_file_inode(const char *filename, ino_t *inode_num)
{
    struct stat st;
    if (stat(filename, &st) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to stat '%s'.", WVX_STRING, filename);
        return -1;
    }
    *inode_num = st.st_ino;
    return 0;
}

int generate_clog_entry(int clog_fd, const char *fn, ino_t inode_num)
{
    char *entry = nullptr;
    int len = asprintf(&entry, "%08llx:%08lx:%d!%s\n", static_cast<unsigned long long>(inode_num), 0UL,
                       static_cast<int>(strlen(fn)), fn);
    if (len < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to create clog string.");
        return -1;
    }
    ssize_t written;
    do {
        written = write(clog_fd, entry, static_cast<size_t>(len));
    } while (written < 0 && errno == EINTR);
    int rc = 0;
    if (written != len) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to write clog string '%s'", WVX_STRING, entry);
        rc = -1;
    }
    free(entry);
    return rc;
}

int apply_retention(char *col_mnt, const char *path)
{
    ino_t inode = 0;
    if (get_file_inode(path, &inode) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to get inode number for file '%s'.", WVX_STRING, path);
        return -1;
    }
    char list_file[sizeof kCommitListTemplate];
    memcpy(list_file, kCommitListTemplate, sizeof list_file);
    int fd;
    {
        DaemonIdentity daemon;
        fd = mkostemp(list_file, O_CLOEXEC);
    }
    if (fd < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to open temporary file for commit and retain list.");
        return -1;
    }
    int rc = -1;
    if (generate_clog_entry(fd, path, inode) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to generate changelog entry.");
    } else {
        // Mount and list file reach the tool as two words of an argument vector, never through a shell.
        char *const argv[] = {const_cast<char *>(MW_ARRIVAL_MARSHAL_TOOL), col_mnt, list_file, nullptr};
        std::string output(kMarshalOutputSize, '\0');
        unsigned char status = mw_run_pipe_cmd(argv, output.data(), kMarshalOutputSize);
        std::string command = std::string(MW_ARRIVAL_MARSHAL_TOOL) + " \"" + col_mnt + "\" \"" + list_file + "\"";
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Output from '%s': '%s'\n", WVX_STRING, command.c_str(), WVX_STRING,
                 output.c_str());
        if (status != 0)
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error from mw_run_pipe_cmd()=[%d].", WVX_INT, static_cast<int>(status));
        else
            rc = 0;
    }
    // The list has served its purpose once the coordinator returns; /tmp does not collect one per commit.
    close(fd);
    DaemonIdentity daemon;
    unlink(list_file);
    return rc;
}
