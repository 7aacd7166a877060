// attrfs start-up: the command line, the checks of the collection's utility area, the operations table,
// the FUSE loop, and the cleaning of the staging directory when the file system comes up and goes down.
#include "QDOMetaFileParser.h"
#include "attrfs.h"
#include "attrfs_identity.h"
#include "mw_logging.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct user_options {
    char *opt_colmnt;
};

struct fuse_opt attrfs_options[] = {
    {"colmnt=%s", offsetof(user_options, opt_colmnt), 0},
    FUSE_OPT_KEY("-h", 0),
    FUSE_OPT_KEY("--help", 0),
    FUSE_OPT_END,
};

struct fuse_operations make_operations()
{
    struct fuse_operations ops = {};
    ops.getattr = attrfs_getattr;
    ops.readlink = attrfs_readlink;
    ops.chmod = attrfs_chmod;
    ops.chown = attrfs_chown;
    ops.truncate = attrfs_truncate;
    ops.open = attrfs_open;
    ops.read = attrfs_read;
    ops.write = attrfs_write;
    ops.statfs = attrfs_statfs;
    ops.release = attrfs_release;
    ops.getxattr = attrfs_getxattr;
    ops.opendir = attrfs_opendir;
    ops.readdir = attrfs_readdir;
    ops.releasedir = attrfs_releasedir;
    ops.init = attrfs_init;
    ops.destroy = attrfs_destroy;
    ops.access = attrfs_access;
    ops.ftruncate = attrfs_ftruncate;
    ops.utimens = attrfs_utimens;
    return ops;
}

const struct fuse_operations attrfs_operations = make_operations();

int attrfs_parse_options(void *, const char *, int key, struct fuse_args *outargs)
{
    if (key != 0)
        return 1; // FUSE's own option or the mount point: it stays in the list
    // FUSE prints its option help without the usage line and returns; nothing is mounted.
    struct fuse_operations no_operations = {};
    fuse_opt_add_arg(outargs, "-ho");
    fuse_main_real(outargs->argc, outargs->argv, &no_operations, sizeof no_operations, nullptr);
    fprintf(stderr, "\n[attrfs]\n");
    fprintf(stderr, "    -o colmnt=DIR          DORN collection mount point\n");
    fuse_opt_free_args(outargs);
    // Ends without exit handlers: FUSE's help path leaves a channel behind that nothing can free.
    fflush(stderr);
    _exit(0);
}

// Remembers the mount point that FUSE will use, so that the daemon can keep out of its own mount.
void note_own_mount(const struct fuse_args &args)
{
    struct fuse_args copy = FUSE_ARGS_INIT(0, nullptr);
    for (int i = 0; i < args.argc; i++)
        fuse_opt_add_arg(&copy, args.argv[i]);
    char *mountpoint = nullptr;
    if (fuse_parse_cmdline(&copy, &mountpoint, nullptr, nullptr) == 0 && mountpoint != nullptr)
        attrfs_set_own_mount(mountpoint);
    free(mountpoint);
    fuse_opt_free_args(&copy);
}

// Makes sure the staging directory exists; 0 or -1 after its message.
int check_staging_dir()
{
    std::string dir = attrfs_utility_path(MF_STAGING_DIR);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        MW_MSG(WVX_LEVEL_ERROR, 5004, "%1s is not a directory.", WVX_STRING, dir.c_str());
        return -1;
    }
    if (errno != ENOENT) {
        MW_MSG(WVX_LEVEL_ERROR, 5003, "Error retrieving directory status for %1s", WVX_STRING, dir.c_str());
        return -1;
    }
    if (mkdir(dir.c_str(), 0700) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 5002, "Error creating temporary directory %1s.", WVX_STRING, dir.c_str());
        return -1;
    }
    return 0;
}

} // namespace

void attrfs_cleanup(void)
{
    std::string dir_path = attrfs_utility_path(MF_STAGING_DIR);
    DIR *dir = opendir(dir_path.c_str());
    if (dir == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 5008, "Cannot open directory: %1s.", WVX_STRING, dir_path.c_str());
        return;
    }
    while (struct dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        std::string path = dir_path + "/" + entry->d_name;
        if (unlink(path.c_str()) != 0)
            MW_MSG(WVX_LEVEL_ERROR, 5021, "Error removing file: %1s.", WVX_STRING, path.c_str());
    }
    closedir(dir);
}

void *attrfs_init(struct fuse_conn_info *)
{
    MW_TRACE_ENTER();
    attrfs_cleanup();
    MW_TRACE_EXIT();
    return nullptr;
}

void attrfs_destroy(void *)
{
    MW_TRACE_ENTER();
    attrfs_cleanup();
    MW_TRACE_EXIT();
}

int main(int argc, char *argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    user_options options = {};
    if (fuse_opt_parse(&args, &options, attrfs_options, attrfs_parse_options) < 0)
        return -1;
    if (options.opt_colmnt == nullptr) {
        fprintf(stderr, "\n%s%dE %s.\n", "KWZID_MF", 5001, "Mountpoint option required.");
        fuse_opt_free_args(&args);
        return -1;
    }
    snprintf(col_mnt, sizeof col_mnt, "%s", options.opt_colmnt);
    free(options.opt_colmnt);
    // Only the caller's own groups may count when access is judged for the caller.
    if (attrfs_drop_own_groups() != 0) {
        fprintf(stderr, "attrfs: cannot drop the supplementary groups: %s\n", strerror(errno));
        fuse_opt_free_args(&args);
        return -1;
    }

    initLogs(argv[0]);
    MW_TRACE_ENTER();
    mf::getAndSetLogLevels(col_mnt);
    std::string utility = attrfs_utility_path(MF_UTILITY_DIR);
    int chmod_rc = chmod(utility.c_str(), 0755);
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "Fixing utility directory '%s' permissions return code: %d", WVX_STRING,
             utility.c_str(), WVX_INT, chmod_rc);

    int rc = check_staging_dir();
    if (rc == 0) {
        rc = InitializeMetaParser();
        if (rc != 0)
            MW_MSG(WVX_LEVEL_ERROR, 5030, "Error initializing memory map for metafile XML template.");
    }
    if (rc == 0) {
        attrfs_staging_init();
        note_own_mount(args);
        // A file's attributes are answered for each caller (a metafile is sized only for a caller who may
        // read the document), so the kernel must not serve one caller's answer to another from its cache.
        fuse_opt_add_arg(&args, "-oattr_timeout=0");
        rc = fuse_main_real(args.argc, args.argv, &attrfs_operations, sizeof attrfs_operations, nullptr);
        ReleaseMap();
    }
    fuse_opt_free_args(&args);
    MW_TRACE_EXIT();
    mw_close_logs();
    return rc;
}
