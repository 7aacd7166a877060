// The singleton definitions: for each collection type, the components whose TYPE is "singleton", with
// their name, control script and balancing values.
#include "singleton_defs.h"

#include "mw_logging.h"
#include "mw_paths.h"
#include "mw_xml_helper.h"
#include "walk_memo.h"
#include "wm_values.h"
#include "wm_xml.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

const char kSingleton[] = "singleton";
const char kMemoKind[] = "singleton_definitions";

// "DEFINITIONS/<type>/COMPONENT[<index>]/<leaf>", built whole whatever the type's length.
std::string component_path(const char *collection_type, int index, const char *leaf)
{
    return std::string("DEFINITIONS/") + collection_type + "/COMPONENT[" + std::to_string(index) + "]/" + leaf;
}

// Reads one text element whole into field (WM_FIELD_SIZE bytes); 6406 when it cannot be read or is too long.
int read_text(const std::string &path, char *field)
{
    if (wm_get_whole_field(path.c_str(), MW_COLLECTION_DEFINITIONS_FILE, field, WM_FIELD_SIZE) == 0)
        return 0;
    MW_MSG(WVX_LEVEL_ERROR, 6406, "Unable to get xml_field '%1s' in file '%2s'", WVX_STRING, path.c_str(), WVX_STRING,
           MW_COLLECTION_DEFINITIONS_FILE);
    return -1;
}

// Reads one balancing value: 6406 when it cannot be read, 6407 when it is not a whole number fitting an int.
int read_number(const std::string &path, int *value)
{
    char answer[WM_FIELD_SIZE];
    if (read_text(path, answer) != 0)
        return -1;
    if (wm_parse_int(answer, value) == 0)
        return 0;
    MW_MSG(WVX_LEVEL_ERROR, 6407, "Invalid xml_field '%1s' in file '%2s'", WVX_STRING, path.c_str(), WVX_STRING,
           MW_COLLECTION_DEFINITIONS_FILE);
    return -1;
}

// Whether COMPONENT[index] of the type exists (its TYPE can be read) and, if so, whether it is a singleton.
bool component_exists(const char *collection_type, int index, bool *singleton)
{
    char kind[WM_FIELD_SIZE];
    std::string path = component_path(collection_type, index, "TYPE");
    if (get_xml_field(path.c_str(), MW_COLLECTION_DEFINITIONS_FILE, kind, sizeof kind) != 0)
        return false;
    *singleton = strcmp(kind, kSingleton) == 0;
    return true;
}

// Appends one zeroed definition; NULL after 6404 or 6405.
singleton_def *grow(singleton_def **defs, int *count)
{
    const int wanted = *count + 1;
    auto *grown = static_cast<singleton_def *>(realloc(*defs, sizeof(singleton_def) * static_cast<size_t>(wanted)));
    if (grown == nullptr) {
        if (*count == 0)
            MW_MSG(WVX_LEVEL_ERROR, 6404, "Unable to allocate memory for %1d singleton definitions.", WVX_INT, wanted);
        else
            MW_MSG(WVX_LEVEL_ERROR, 6405, "Unable to re-allocate memory for %1d singleton definitions.", WVX_INT,
                   wanted);
        return nullptr;
    }
    *defs = grown;
    *count = wanted;
    singleton_def *def = &grown[wanted - 1];
    memset(def, 0, sizeof *def);
    return def;
}

// Adds the definitions of one collection type's singletons.
int read_type(const char *collection_type, singleton_def **defs, int *count)
{
    bool singleton = false;
    for (int index = 1; component_exists(collection_type, index, &singleton); index++) {
        if (!singleton)
            continue;
        singleton_def *def = grow(defs, count);
        if (def == nullptr)
            return -1;
        size_t len = strlen(collection_type);
        if (len >= sizeof def->collection_type ||
            populate_singleton_definition(def, collection_type, index) != 0) {
            MW_MSG(WVX_LEVEL_ERROR, 6408, "Unable to populate singleton component definition");
            return -1;
        }
        memcpy(def->collection_type, collection_type, len + 1);
    }
    return 0;
}

// Reads every definition through the XML tools.
int walk_definitions(singleton_def **defs, int *count)
{
    char **types = nullptr;
    int ntypes = 0;
    if (get_collection_types(&types, &ntypes) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6403, "Unable to get collection type definitions.");
        return -1;
    }
    int rc = 0;
    try {
        for (int t = 0; t < ntypes && rc == 0; t++)
            rc = read_type(types[t], defs, count);
    } catch (const std::bad_alloc &) {
        rc = -1;
    }
    free_collection_types(types, ntypes);
    if (rc != 0) {
        free(*defs);
        *defs = nullptr;
        *count = 0;
    }
    return rc;
}

// The digest of what the definitions are read from (the file's content, and the layout they are kept in);
// empty when the file cannot be read, and the definitions are then walked without the memo.
std::string definitions_key()
{
    WalkKey key;
    const uint64_t layout = sizeof(singleton_def);
    key.add_text(kMemoKind);
    key.add(&layout, sizeof layout);
    return key.add_file(MW_COLLECTION_DEFINITIONS_FILE) ? key.digest() : std::string();
}

bool recall_definitions(const std::string &key, singleton_def **defs, int *count)
{
    std::string payload;
    if (key.empty() || !walk_memo_recall(kMemoKind, key, &payload) || payload.size() % sizeof(singleton_def) != 0)
        return false;
    const size_t n = payload.size() / sizeof(singleton_def);
    if (n == 0 || n > static_cast<size_t>(INT32_MAX))
        return n == 0;
    auto *kept = static_cast<singleton_def *>(malloc(payload.size()));
    if (kept == nullptr)
        return false;
    memcpy(kept, payload.data(), payload.size());
    *defs = kept;
    *count = static_cast<int>(n);
    return true;
}

void keep_definitions(const std::string &key, const singleton_def *defs, int count)
{
    try {
        const size_t size = sizeof(singleton_def) * static_cast<size_t>(count);
        walk_memo_keep(kMemoKind, key, std::string(reinterpret_cast<const char *>(defs), size));
    } catch (const std::bad_alloc &) {
    }
}

} // namespace

int populate_singleton_definition(singleton_def *def, const char *collection_type, int index)
{
    try {
        if (read_text(component_path(collection_type, index, "NAME"), def->name) != 0 ||
            read_text(component_path(collection_type, index, "CONTROL"), def->control) != 0 ||
            read_number(component_path(collection_type, index, "BALANCING/INERTIA"), &def->inertia) != 0 ||
            read_number(component_path(collection_type, index, "BALANCING/LOAD"), &def->load) != 0 ||
            read_number(component_path(collection_type, index, "BALANCING/GROUP"), &def->group) != 0)
            return -1;
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int get_singleton_definitions(singleton_def **defs, int *count)
{
    *defs = nullptr;
    *count = 0;
    const std::string key = definitions_key();
    if (recall_definitions(key, defs, count))
        return 0;
    if (walk_definitions(defs, count) != 0)
        return -1;
    // Kept only when the file did not change while the tools read it.
    if (!key.empty() && definitions_key() == key)
        keep_definitions(key, *defs, *count);
    return 0;
}

singleton_def *find_singleton_def(const char *collection_type, const char *name, singleton_def *defs, int count)
{
    for (int i = 0; i < count; i++)
        if (strcmp(defs[i].name, name) == 0 && strcmp(defs[i].collection_type, collection_type) == 0)
            return &defs[i];
    return nullptr;
}
