// The collection types: the child elements of DEFINITIONS in the definitions file, read whole through
// xq_kids however many there are.
#include "singleton_defs.h"

#include "mw_externalcmd_helper.h"
#include "mw_logging.h"
#include "mw_paths.h"
#include "wm_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Reads the whole output of a started command.
bool read_all(FILE *output, std::string &text)
{
    // Reads 4096-byte blocks until fread returns 0, then uses ferror to tell a clean end of stream
    // from a read error.
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, output)) > 0)
        text.append(block, n);
    return !ferror(output);
}

} // namespace

int get_xml_children(const char *element, const char *xml_file, char **answer)
{
    *answer = nullptr;
    if (element == nullptr || xml_file == nullptr)
        return -1;
    char *const argv[] = {const_cast<char *>(MW_XQ_KIDS_TOOL), const_cast<char *>(element),
                          const_cast<char *>(xml_file), nullptr};
    pid_t pid = 0;
    FILE *output = mw_open_cmd_output(argv, &pid);
    if (output == nullptr)
        return -1;
    bool read_ok = false;
    std::string text;
    // Appending may throw bad_alloc, which is caught here so control still reaches
    // mw_close_cmd_output and the pipe and child process are closed.
    try {
        read_ok = read_all(output, text);
    } catch (const std::bad_alloc &) {
        read_ok = false;
    }
    // The command's output is closed before read_ok is checked, so a failed read still closes it,
    // and a nonzero close result fails the call even when the whole text was read.
    if (mw_close_cmd_output(output, pid) != 0 || !read_ok)
        return -1;
    *answer = strdup(text.c_str());
    return *answer != nullptr ? 0 : -1;
}

void free_collection_types(char **types, int count)
{
    if (types == nullptr)
        return;
    for (int i = 0; i < count; i++)
        free(types[i]);
    free(types);
}

int get_collection_types(char ***types, int *count)
{
    *types = nullptr;
    *count = 0;
    char *answer = nullptr;
    if (get_xml_children("DEFINITIONS", MW_COLLECTION_DEFINITIONS_FILE, &answer) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6403, "Unable to get collection type definitions.");
        return -1;
    }
    std::vector<std::string> names;
    try {
        names = wm_split_children(answer);
    } catch (const std::bad_alloc &) {
        // The line count is for the message only: one more than the newlines, so "a\nb" reports 2.
        int lines = 1 + static_cast<int>(std::count(answer, answer + strlen(answer), '\n'));
        free(answer);
        MW_MSG(WVX_LEVEL_ERROR, 6401, "Unable to allocate memory to store %1d collection types.", WVX_INT, lines);
        return -1;
    }
    free(answer);
    // No child names is success, with *types left NULL and *count 0.
    if (names.empty())
        return 0;
    const int n = static_cast<int>(names.size());
    char **list = static_cast<char **>(calloc(names.size(), sizeof *list));
    if (list == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 6401, "Unable to allocate memory to store %1d collection types.", WVX_INT, n);
        return -1;
    }
    for (int i = 0; i < n; i++) {
        list[i] = strdup(names[static_cast<size_t>(i)].c_str());
        if (list[i] == nullptr) {
            MW_MSG(WVX_LEVEL_ERROR, 6402, "Unable to allocate memory to store collection type.");
            // Only the i copies already made are freed, along with the array, so nothing is
            // half-returned.
            free_collection_types(list, i);
            return -1;
        }
    }
    *types = list;
    *count = n;
    return 0;
}
