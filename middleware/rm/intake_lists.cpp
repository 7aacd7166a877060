// intake's premigration list (hsm_list) and index list (extensible_list): one file each per run, filled
// as documents complete their ingestion and handed once, after the last document, to the storage manager's
// migrate command and to the indexer's script. The lists stay in place for examination while tracing is on.
//
// The two commands are run from argument vectors, never through a shell: the list paths, which hold the
// policy list's name, reach them as one word each.
#include "intake.h"

#include "WvxTypes.h"
#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_md5.h"
#include "mw_paths.h"
#include "retention.h"
#include "rm_log.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Builds the two per-run list files under the collection's utility tree and passes them to
// external tools. Each init function forms the path, opens the file and sets the shared stream,
// path and opened flag; the add functions append one line per document to that stream. Closing
// releases only the stream: the hand-over functions then pass the surviving path as an argument,
// and remove unlinks the file unless tracing is on, then frees the path. Hand-over must therefore
// follow close, so the tool reads flushed content, and precede remove, which clears the path it
// needs.
FILE *g_hsmlist_fp = nullptr;
FILE *g_extensiblelist_fp = nullptr;
char *g_hsmlist_path = nullptr;
char *g_extensiblelist_path = nullptr;

namespace {

// Whether each list was opened in this run: its hand-over runs even when it holds no line.
bool g_hsmlist_opened = false;
bool g_extensiblelist_opened = false;

// Output kept of a hand-over command.
constexpr int kCommandOutputSize = 4096;

// "/MOUNT/utility/ic/NODE/KIND", the list directory of this node.
std::string list_dir(const char *coll_mnt, const char *nodeid, const char *kind)
{
    // For example, mount "coll", node "n1" and kind "hsm" give "/coll/utility/ic/n1/hsm".
    return std::string("/") + coll_mnt + "/utility/ic/" + nodeid + "/" + kind;
}

// Opens a list for writing (created or emptied); on failure message 1600 and the name is dropped.
FILE *open_list(char **path_slot, const std::string &path)
{
    *path_slot = strdup(path.c_str());
    if (*path_slot == nullptr)
        return nullptr;
    // "w" creates or truncates the file; "e" sets close-on-exec, so the list's descriptor is not
    // inherited by the commands run later.
    FILE *fp = fopen(*path_slot, "we");
    if (fp == nullptr) {
        rm_msg_errno(1600, "%1s: Unable to open file. errno %2d: %3s", *path_slot, errno);
        // The name is cleared on failure, so the hand-over and remove functions later see a null
        // path and do nothing.
        free(*path_slot);
        *path_slot = nullptr;
    }
    return fp;
}

// Creates dir and its missing parents, as "mkdir -p" does. 0 or -1.
int make_dirs(const std::string &dir)
{
    // The search starts at index 1 so the root slash is not taken as a component; "/a/b" makes
    // "/a", then the whole "/a/b" once find returns npos.
    for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
        std::string part = dir.substr(0, at);
        // A prefix ending in '/' comes from a doubled slash and is skipped; EEXIST is accepted
        // because a parent may already exist.
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        if (at == std::string::npos)
            break;
    }
    struct stat st;
    // EEXIST also covers a non-directory of that name, so the final stat confirms a directory
    // really stands there.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

std::string command_text(char *const argv[])
{
    std::string text;
    // The arguments are joined with single spaces and no quoting, so the text is for the trace
    // only.
    for (int i = 0; argv[i] != nullptr; ++i)
        text += (i ? " " : "") + std::string(argv[i]);
    return text;
}

// Runs one hand-over command; traces the output and status. 0, or -1 for a non-zero status.
int hand_over(char *const argv[], char *const env_add[], const char *output_format, const char *rc_format)
{
    char output[kCommandOutputSize];
    int rc = mw_run_pipe_cmd_joined(argv, env_add, output, sizeof output);
    // On success the output is traced only at the most detailed level; on failure both output and
    // status appear at the least detailed one.
    const int out_level = rc == 0 ? WVX_LEVEL_DEBUG_MAX : WVX_LEVEL_DEBUG_MIN;
    const int rc_level = rc == 0 ? WVX_LEVEL_DEBUG_MID : WVX_LEVEL_DEBUG_MIN;
    MW_TRACE(out_level, output_format, WVX_STRING, output);
    MW_TRACE(rc_level, rc_format, WVX_INT, rc);
    return rc == 0 ? 0 : -1;
}

void remove_list(char **path_slot, const char *deleting, const char *keeping)
{
    if (*path_slot == nullptr)
        return;
    // With tracing off the list is unlinked; otherwise it stays on disk. The path is freed either
    // way, so a second call returns at once.
    if (g_trace_level == 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, deleting, WVX_STRING, *path_slot);
        unlink(*path_slot);
    } else {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, keeping, WVX_STRING, *path_slot);
    }
    free(*path_slot);
    *path_slot = nullptr;
}

} // namespace

int init_premigrate_list(const char *coll_mnt, const char *filelist_name, const char *nodeid)
{
    // For example, list name "list1" gives "/coll/utility/ic/n1/hsm/hsm_list1". Unlike the index
    // list, this directory is not created here, so it must already exist.
    std::string path = list_dir(coll_mnt, nodeid, "hsm") + "/hsm_" + filelist_name;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "g_hsmlist_path is %s\n", WVX_STRING, path.c_str());
    g_hsmlist_fp = open_list(&g_hsmlist_path, path);
    if (g_hsmlist_fp == nullptr)
        return -1;
    // The flag is set only after a successful open; premigrate_list refuses to run without it.
    g_hsmlist_opened = true;
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "init hsmlist_path = %s", WVX_STRING, g_hsmlist_path);
    return 0;
}

int init_extensible_list(const char *coll_mnt, const char *filelist_name, const char *nodeid)
{
    std::string dir = list_dir(coll_mnt, nodeid, "ext");
    // This text is only traced: the directory is made by make_dirs, with no shell.
    std::string mkdir_text = "mkdir -p " + dir;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "mkdir command to be set is %s\n", WVX_STRING, mkdir_text.c_str());
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "mkdir_cmd to run is %s\n", WVX_STRING, mkdir_text.c_str());
    if (make_dirs(dir) != 0)
        return -1;
    std::string path = dir + "/ext_" + filelist_name;
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "g_extensiblelist_path is %s\n", WVX_STRING, path.c_str());
    g_extensiblelist_fp = open_list(&g_extensiblelist_path, path);
    if (g_extensiblelist_fp == nullptr)
        return -1;
    g_extensiblelist_opened = true;
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "init extensiblelist_path = %s", WVX_STRING, g_extensiblelist_path);
    return 0;
}

int add_premigrate_candidate(const char *path)
{
    bool ok = false;
    if (g_hsmlist_fp == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: premigrate hsmlist file not open", WVX_STRING, path);
    } else if (strchr(path, '\n') != nullptr) {
        // One line per document: a path holding a newline cannot be listed.
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: cannot premigrate a file name holding a newline", WVX_STRING, path);
    } else if (strchr(path, '\'') != nullptr && strchr(path, '"') != nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                 "Error. Unable to premigrate file '%s' due to HSM defect QL VEMKC00007942 - (filenames containing "
                 "both doublequotes and singlequotes)",
                 WVX_STRING, path);
        MW_MSG(WVX_LEVEL_ERROR, 1631,
               "Unable to premigrate file '%s' due to HSM defect QL VEMKC00007942 - (filenames containing both "
               "doublequotes and singlequote)",
               WVX_STRING, path);
    } else {
        // A path holding a single quote is enclosed in double quotes, any other in single quotes:
        // a'b becomes "a'b".
        const char quote = strchr(path, '\'') != nullptr ? '"' : '\'';
        // The four extra bytes hold the two quotes, the newline and the terminating NUL.
        char enclosed[INTAKE_PATH_MAX + 4];
        snprintf(enclosed, sizeof enclosed, "%c%s%c\n", quote, path, quote);
        MW_TRACE(WVX_LEVEL_DEBUG_MAX, "enclosed path is %s", WVX_STRING, enclosed);
        ok = fputs(enclosed, g_hsmlist_fp) >= 0;
        if (!ok)
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: Unable to write premigrate hsmlist", WVX_STRING, path);
    }
    // Each refusal above ends here, after its own trace, with message 1625 and -1.
    if (!ok) {
        rm_msg_path(1625, "%1s: Failed to add file to premigrate list", path);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "%s: added file to premigrate hsmlist", WVX_STRING, path);
    return 0;
}

int add_extensible_candidate(const char *path, uint64_t inode_num, int gen_num)
{
    bool ok = false;
    if (g_extensiblelist_fp == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: extensible extensiblelist file not open", WVX_STRING,
                 g_extensiblelist_path != nullptr ? g_extensiblelist_path : "");
    } else {
        // The inode is written as the indexer has always read it: a signed 32-bit number.
        const int inode = static_cast<int>(static_cast<uint32_t>(inode_num));
        // The inode 2147483649 becomes -2147483647 after the cast. With path "/c/a", inode 12 and
        // generation 3, the hashed text is "/c/a123", with no separators.
        std::string sbuf = std::string(path) + std::to_string(inode) + std::to_string(gen_num);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "sbuf is %s\n", WVX_STRING, sbuf.c_str());
        KESTO_MD5_CTX ctx;
        md5_init(&ctx);
        md5_hash(&ctx, reinterpret_cast<const uint8_t *>(sbuf.data()), static_cast<uint32_t>(sbuf.size()), 1);
        char id[33];
        for (int i = 0; i < 4; ++i)
            snprintf(id + 8 * i, 9, "%08x", htonl(ctx.iv_aucSignature[i]));
        // The line reads "byte length!path", then tab-separated id, inode and generation:
        // "4!/c/a\t<id>\t12\t3\n".
        std::string line = std::to_string(strlen(path)) + "!" + path + "\t" + id + "\t" + std::to_string(inode) +
                           "\t" + std::to_string(gen_num) + "\n";
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "entry is %s\n", WVX_STRING, line.c_str());
        ok = fwrite(line.data(), 1, line.size(), g_extensiblelist_fp) == line.size();
        if (!ok)
            MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s: Unable to write file entry to extensiblelist", WVX_STRING, path);
    }
    if (!ok) {
        rm_msg_path(1632, "%1s: Failed to add file to extensible list", path);
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "%s: added file entry to extensiblelist", WVX_STRING, path);
    return 0;
}

int is_premigrated(const char *, int *migrated)
{
    *migrated = 0;
    return 0;
}

void close_premigrate_list(void)
{
    if (g_hsmlist_fp != nullptr)
        fclose(g_hsmlist_fp);
    // The stream is reset even when already null, so repeated calls are harmless; any later add
    // fails with message 1632 or 1625.
    g_hsmlist_fp = nullptr;
}

void close_extensible_list(void)
{
    if (g_extensiblelist_fp != nullptr)
        fclose(g_extensiblelist_fp);
    g_extensiblelist_fp = nullptr;
}

int premigrate_list(void)
{
    // The opened flag stays set after close; the path is null if the open failed or remove already
    // ran.
    if (!g_hsmlist_opened || g_hsmlist_path == nullptr)
        return -1;
    std::string filelist = std::string("-Filelist=") + g_hsmlist_path;
    // The arguments are copied into writable arrays because argv takes char pointers.
    char tool[] = MW_HQVMIGRATE_TOOL, premigrate[] = "-Premigrate";
    char *argv[] = {tool, premigrate, filelist.data(), nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, " Premigrating files: %s", WVX_STRING, command_text(argv).c_str());
    return hand_over(argv, nullptr, " Premigrate output = %s", " Premigrate rc = %d");
}

int process_extensible_list(const char *coll_mnt)
{
    if (!g_extensiblelist_opened || g_extensiblelist_path == nullptr)
        return -1;
    char locale_tool[] = MW_LOCALE_TOOL;
    char *locale_argv[] = {locale_tool, nullptr};
    char locale[kCommandOutputSize];
    // The locale tool's status is ignored; its output is only traced.
    mw_run_pipe_cmd(locale_argv, locale, sizeof locale);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "current locale is: %s", WVX_STRING, locale);

    std::string mount = coll_mnt;
    char tool[] = MW_CATALOG_FEEDER_TOOL, m[] = "-m", f[] = "-f", t[] = "-t";
    // In a re-application (b_is_normal_ingestion 0), "-t" is the last argument; otherwise the null
    // in its place ends argv after the list path.
    char *argv[] = {tool, m, mount.data(), f, g_extensiblelist_path, b_is_normal_ingestion ? nullptr : t, nullptr};
    char lang[] = "LANG=en_US.UTF-8", lc_all[] = "LC_ALL=en_US.UTF-8";
    // LANG and LC_ALL are set to UTF-8 for the indexer's run alone, through env_add.
    char *env_add[] = {lang, lc_all, nullptr};
    MW_TRACE(WVX_LEVEL_DEBUG_MID, " Sending file names to Extensible List Processor: %s", WVX_STRING,
             command_text(argv).c_str());
    return hand_over(argv, env_add, " index extensible list output = %s", " index extensible list rc = %d");
}

void remove_premigrate_list(void)
{
    remove_list(&g_hsmlist_path, "Deleting premigrate hsmlist: %s", "Keeping premigrate hsmlist for debug: %s");
}

void remove_extensible_list(void)
{
    remove_list(&g_extensiblelist_path, "Deleting extensible list: %s", "Keeping extensible list for debug: %s");
}
