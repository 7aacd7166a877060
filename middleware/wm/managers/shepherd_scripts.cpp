// The collection scripts that shepherd runs on every pass: sum_groups and list_groups enumerate the
// collections of the collections file, bring_up_group and bring_down_group start and stop one on this node.
// Each runs with an argument vector; messages quote the command in its usual shell form.
#include "shepherd.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_xml_helper.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The scripts' status for "cannot parse the collections file": their answer is not used.
constexpr unsigned char kCollectionsFileUnparsable = 2;
constexpr size_t kCountLineSize = 1024;
constexpr int kScriptOutputSize = 1024 * 1024;
constexpr int kEnabledAnswerSize = 256;

// The usual shell form of a script run with one quoted argument, for messages and traces.
std::string quoted_command(const char *tool, const char *argument)
{
    return std::string(tool) + " \"" + argument + "\"";
}

void remove_one_newline(char *line)
{
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[length - 1] = '\0';
}

// Runs argv and reads the first line of its output (at most size - 1 bytes) into line. Returns -1 when the
// command cannot be started, else 0 with its exit status in *status.
int read_first_line(char *const argv[], char *line, size_t size, unsigned char *status)
{
    pid_t pid = -1;
    FILE *output = mw_open_cmd_output(argv, &pid);
    if (output == nullptr)
        return -1;
    memset(line, 0, size);
    if (fgets(line, static_cast<int>(size), output) == nullptr)
        line[0] = '\0';
    *status = mw_close_cmd_output(output, pid);
    return 0;
}

void report_unparsable_collections_file()
{
    MW_MSG(WVX_LEVEL_ERROR, 6009, "Error parsing collections file");
}

// The messages of one of the two group scripts.
struct GroupScript {
    const char *tool;
    int unbuilt_number; // the command cannot be formed
    const char *unbuilt_text;
    int failure_number; // the script exits non-zero (mount, command, output)
    const char *failure_text;
};

const GroupScript kBringUp = {MW_BRING_UP_GROUP_TOOL, 6005, "Unable to build collection add command", 6006,
                              "Unable to start collection '%1s'. Return string from command '%2s': '%3s'"};
const GroupScript kBringDown = {MW_BRING_DOWN_GROUP_TOOL, 6003, "Unable to build collection stop command", 6004,
                                "Unable to stop collection '%1s'. Return string from command '%2s': '%3s'"};

// Runs bring_up_group or bring_down_group for mount.
int run_group_script(const GroupScript &script, const char *mount)
{
    const char *tool = script.tool;
    std::string command;
    try {
        command = quoted_command(tool, mount);
    } catch (...) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "%s", WVX_STRING, script.unbuilt_text);
        MW_MSG(WVX_LEVEL_ERROR, script.unbuilt_number, script.unbuilt_text);
        return -1;
    }
    char *argv[] = {const_cast<char *>(tool), const_cast<char *>(mount), nullptr};
    // Without an output buffer the script still runs; only its output is lost.
    char *output = static_cast<char *>(malloc(kScriptOutputSize));
    unsigned char status = mw_run_pipe_cmd(argv, output, output != nullptr ? kScriptOutputSize : 0);
    const char *text = output != nullptr ? output : "";
    const char trace[] = "Returned string from '%s': \n'%s'\nError: %d\n";
    MW_TRACE(WVX_LEVEL_DEBUG_MID, trace, WVX_STRING, command.c_str(), WVX_STRING, text, WVX_INT, status);
    int result = 0;
    if (status != 0) {
        MW_MSG(WVX_LEVEL_ERROR, script.failure_number, script.failure_text, WVX_STRING, mount, WVX_STRING,
               command.c_str(), WVX_STRING, text);
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, trace, WVX_STRING, command.c_str(), WVX_STRING, text, WVX_INT, status);
        result = -1;
    }
    free(output);
    return result;
}

} // namespace

int parse_collection_count(const char *line, int *count)
{
    std::string number(line);
    if (!number.empty() && number.back() == '\n')
        number.pop_back();
    if (number.empty())
        return -1;
    char *end = nullptr;
    errno = 0;
    long value = strtol(number.c_str(), &end, 10);
    if (*end != '\0' || end == number.c_str() || errno == ERANGE || value < 0 || value > INT_MAX)
        return -1;
    *count = static_cast<int>(value);
    return 0;
}

int get_current_collection_count(const char *collections_file, int *count)
{
    *count = 0;
    char tool[] = MW_SUM_GROUPS_TOOL;
    char *argv[] = {tool, const_cast<char *>(collections_file), nullptr};
    std::string command;
    try {
        command = quoted_command(tool, collections_file);
    } catch (...) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to build collection count command");
        MW_MSG(WVX_LEVEL_ERROR, 6011, "Unable to build collection count command");
        return -1;
    }
    char line[kCountLineSize];
    unsigned char status = 0;
    if (read_first_line(argv, line, sizeof line, &status) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to run '%s'.", WVX_STRING, command.c_str());
        return -1;
    }
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "'%s' returned %d: '%s'", WVX_STRING, command.c_str(), WVX_INT, status, WVX_STRING,
             line);
    if (status == kCollectionsFileUnparsable) {
        report_unparsable_collections_file();
        return -1;
    }
    if (status == MW_CMD_NOT_RUN) // killed, or could not be waited for: its line may be cut
        return -1;
    remove_one_newline(line);
    if (parse_collection_count(line, count) != 0) {
        *count = 0;
        MW_MSG(WVX_LEVEL_ERROR, 6010, "Invalid number returned for string: '%1s'", WVX_STRING, line);
        return -1;
    }
    return 0;
}

int list_collection(const char *collections_file, int index, char *mount, size_t mount_size)
{
    char tool[] = MW_LIST_GROUPS_TOOL;
    char number[16];
    if (snprintf(number, sizeof number, "%d", index) < 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Error enumerating collections");
        MW_MSG(WVX_LEVEL_ERROR, 6007, "Error enumerating collections");
        return -1;
    }
    char *argv[] = {tool, const_cast<char *>(collections_file), number, nullptr};
    unsigned char status = 0;
    if (read_first_line(argv, mount, mount_size, &status) != 0 || status == MW_CMD_NOT_RUN) {
        MW_MSG(WVX_LEVEL_ERROR, 6008, "Unable to open pipe to enumerate collections");
        return -1;
    }
    if (status == kCollectionsFileUnparsable) {
        report_unparsable_collections_file();
        return -1;
    }
    remove_one_newline(mount);
    return 0;
}

int get_collectionenabled(const char *mount, char *answer, int answer_size)
{
    std::string file;
    try {
        file = std::string(mount) + MW_COLLECTION_CONFIG_FILE;
    } catch (...) {
        return -1;
    }
    return get_xml_field("collection/enabled", file.c_str(), answer, answer_size);
}

int collection_enabled(const char *mount)
{
    char answer[kEnabledAnswerSize];
    if (get_collectionenabled(mount, answer, sizeof answer) != 0)
        return -1;
    return strcmp(answer, "true") == 0 ? 1 : 0;
}

int start_collection(const char *mount)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "collection_mount=%s", WVX_STRING, mount);
    MW_MSG(WVX_LEVEL_INFO, 6013, "Adding collection '%1s'", WVX_STRING, mount);
    return run_group_script(kBringUp, mount);
}

int stop_collection(const char *mount)
{
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "collection_mount=%s", WVX_STRING, mount);
    MW_MSG(WVX_LEVEL_INFO, 6012, "Removing collection '%1s'", WVX_STRING, mount);
    return run_group_script(kBringDown, mount);
}
