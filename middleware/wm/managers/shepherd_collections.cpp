// The collections that shepherd has seen: the records of one pass (current_collections) and of every pass
// since each collection was first listed (known_collections), both search trees ordered by mount. A pass
// starts or stops each listed collection, and a successful pass stops and forgets the known ones it did
// not list.
#include "shepherd.h"

#include "mw_collection_config.h"
#include "mw_logging.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void *current_collections = nullptr;
void *known_collections = nullptr;

// Filled by stop_collection_if_gone during one walk of known_collections: nodes must not leave a tree
// while twalk walks it.
std::vector<collection_record *> *gone_collections = nullptr;

constexpr size_t kMountSize = 4096;

// The highest levels asked for by the collections of a pass, each level on its own (unsigned, so -1 in a
// collection.xml is the highest of all).
struct Levels {
    unsigned int logging;
    unsigned int tracing;
};

void raise_levels(Levels &highest, const collection_record &record)
{
    if (!record.levels_read)
        return;
    if (record.logging_level > highest.logging)
        highest.logging = record.logging_level;
    if (record.tracing_level > highest.tracing)
        highest.tracing = record.tracing_level;
}

// Starts or stops the listed collection as its enabled element says.
void apply_enabled(const char *mount)
{
    switch (collection_enabled(mount)) {
    case 1:
        start_collection(mount);
        break;
    case 0:
        stop_collection(mount);
        break;
    default:
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to determine if collection '%s' is enabled", WVX_STRING, mount);
        MW_MSG(WVX_LEVEL_ERROR, 6023, "Unable to determine if collection '%1s' is enabled", WVX_STRING, mount);
        break;
    }
}

// Records mount in this pass's tree and, the first time it is listed, in the known tree. Returns 0 or -1.
int record_listed(const char *mount, Levels &highest)
{
    collection_record *record = alloc_collection(mount);
    if (record == nullptr)
        return -1;
    void *node = tsearch(record, &current_collections, collection_comparer);
    if (node == nullptr) {
        free_collection(record);
        return -1;
    }
    if (*static_cast<collection_record **>(node) != record) { // listed twice in one pass
        free_collection(record);
        record = *static_cast<collection_record **>(node);
    }
    raise_levels(highest, *record);

    if (tfind(record, &known_collections, collection_comparer) != nullptr)
        return 0;
    // The known record keeps only the mount; its levels are never used.
    auto *known = static_cast<collection_record *>(calloc(1, sizeof(collection_record)));
    if (known == nullptr || (known->mount = strdup(mount)) == nullptr) {
        free_collection(known);
        return -1;
    }
    if (tsearch(known, &known_collections, collection_comparer) == nullptr)
        free_collection(known);
    return 0;
}

} // namespace

collection_record *alloc_collection(const char *mount)
{
    auto *record = static_cast<collection_record *>(calloc(1, sizeof(collection_record)));
    if (record == nullptr)
        return nullptr;
    record->mount = strdup(mount);
    if (record->mount == nullptr) {
        free(record);
        return nullptr;
    }
    record->levels_read =
        get_logging_and_tracing_levels(mount, &record->logging_level, &record->tracing_level) == 0;
    return record;
}

void free_collection(void *record)
{
    if (record == nullptr)
        return;
    free(static_cast<collection_record *>(record)->mount);
    free(record);
}

int collection_comparer(const void *a, const void *b)
{
    return strcmp(static_cast<const collection_record *>(a)->mount, static_cast<const collection_record *>(b)->mount);
}

int get_and_start_current_collections(const char *collections_file)
{
    Levels highest = {1, 1};
    int count = 0;
    int result = 0;
    if (get_current_collection_count(collections_file, &count) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MID, "Unable to get the number of collections.");
        result = -1;
    } else if (count != 0) {
        highest = {0, 0};
    }
    for (int i = 1; result == 0 && i <= count; ++i) {
        char mount[kMountSize];
        if (list_collection(collections_file, i, mount, sizeof mount) != 0) {
            result = -1;
            break;
        }
        if (mount[0] == '\0') {
            MW_TRACE(WVX_LEVEL_DEBUG_MID, "Collection not found");
            break;
        }
        apply_enabled(mount);
        result = record_listed(mount, highest);
    }
    if (result != 0)
        destroy_current_collections();
    else
        mw_set_sarvik_logtrace_levels(static_cast<int>(highest.logging), static_cast<int>(highest.tracing));
    return result;
}

void stop_collection_if_gone(const void *node, VISIT which, int /*depth*/)
{
    if (which != postorder && which != leaf)
        return;
    collection_record *record = *static_cast<collection_record *const *>(node);
    if (tfind(record, &current_collections, collection_comparer) == nullptr) {
        try {
            gone_collections->push_back(record);
        } catch (...) { // no memory: the collection stays known until a later pass stops it
        }
    }
}

void stop_collections_gone(void)
{
    std::vector<collection_record *> gone;
    gone_collections = &gone;
    twalk(known_collections, stop_collection_if_gone);
    gone_collections = nullptr;
    for (collection_record *record : gone) {
        stop_collection(record->mount);
        tdelete(record, &known_collections, collection_comparer);
        free_collection(record);
    }
}

void destroy_current_collections(void)
{
    tdestroy(current_collections, free_collection);
    current_collections = nullptr;
}
