// The node loads: a walk over the workload status, collection by collection, node by node, component by
// component, that keeps a singleton_instance for every singleton found.
#include "node_loads.h"

#include "mw_logging.h"
#include "mw_paths.h"
#include "walk_memo.h"
#include "wm_values.h"
#include "wm_xml.h"
#include "workload_status.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Answer sizes: the collection's and the node's attributes, and every component attribute.
constexpr int kLongAnswer = 1024;
constexpr int kShortAnswer = 256;

const char kSingleton[] = "singleton";
// Only this exact text counts as true for ENABLED, MANAGER_RUNNING and RUNNING; any other value,
// such as "TRUE" or "yes", reads as false.
const char kTrue[] = "true";
// Names this walk's entries in the memo and is hashed first into the key, so node loads are never
// recalled under another kind's entries.
const char kMemoKind[] = "node_loads";

// Results of reading one attribute of the status.
enum class Read { kValue, kMissing, kFailed };

// One walk over one status file. The loads it builds belong to the caller once the walk succeeds.
class StatusWalk {
public:
    // The file name and the definitions are borrowed, not copied; both must outlive the walk,
    // while each matched definition's values are copied into the instance.
    StatusWalk(const char *file, singleton_def *defs, int ndefs) : file_(file), defs_(defs), ndefs_(ndefs) {}

    int collections();

    // Public so get_node_singleton_loads can hand them over, or free them after a failed walk;
    // count covers only records whose node_id is set.
    node_load *loads = nullptr;
    int count = 0;

private:
    Read attribute(const std::string &element, const char *name, char *answer, int size) const;
    int listed(const std::string &element, const char *name, char *answer, int size, bool *present) const;
    int required(const std::string &element, const char *name, char *answer, int size) const;
    int nodes(const std::string &collection, const char *type, const char *mount);
    node_load *node_record(const char *id);
    int components(const std::string &node_path, const char *type, const char *mount, node_load *node);
    int component(const std::string &path, const char *type, const char *mount, node_load *node, bool *more);
    int failed_starts(const std::string &path, singleton_instance *instance) const;

    const char *file_;
    singleton_def *defs_;
    int ndefs_;
};

void log_missing_attribute(const char *name, const std::string &element, const char *file)
{
    MW_MSG(WVX_LEVEL_ERROR, 6419, "Unable to get xml attribute '%1s' in field '%2s' from status xml file '%3s'.",
           WVX_STRING, name, WVX_STRING, element.c_str(), WVX_STRING, file);
}

std::string indexed(const std::string &parent, const char *step, int index)
{
    return parent + "/" + step + "[" + std::to_string(index) + "]";
}

Read StatusWalk::attribute(const std::string &element, const char *name, char *answer, int size) const
{
    int rc = get_xml_field_attribute(element.c_str(), name, file_, answer, size);
    // get_xml_field_attribute gives 0 for a value, 1 when the element or attribute does not exist,
    // and -1 otherwise.
    return rc == 0 ? Read::kValue : rc == 1 ? Read::kMissing : Read::kFailed;
}

// An attribute whose absence ends a list: *present false. Any other failure: 6419.
int StatusWalk::listed(const std::string &element, const char *name, char *answer, int size, bool *present) const
{
    // A missing attribute is not an error here: with COLLECTION[1] and [2] present and [3] absent,
    // the walk stops after two collections and returns 0.
    Read r = attribute(element, name, answer, size);
    *present = r == Read::kValue;
    if (r != Read::kFailed)
        return 0;
    log_missing_attribute(name, element, file_);
    return -1;
}

// An attribute that must be present: 6419 when it is not.
int StatusWalk::required(const std::string &element, const char *name, char *answer, int size) const
{
    // Unlike listed, a missing attribute and a failed read are both errors.
    if (attribute(element, name, answer, size) == Read::kValue)
        return 0;
    log_missing_attribute(name, element, file_);
    return -1;
}

int StatusWalk::collections()
{
    // Indices start at 1, so the first path is "STATUS/COLLECTIONS/COLLECTION[1]"; the loop ends
    // only at the first collection without TYPE or at an error.
    for (int c = 1;; c++) {
        std::string path = indexed("STATUS/COLLECTIONS", "COLLECTION", c);
        char type[kLongAnswer];
        char mount[kLongAnswer];
        bool present = false;
        if (listed(path, "TYPE", type, sizeof type, &present) != 0)
            return -1;
        if (!present)
            return 0;
        // A missing or unreadable MOUNT gets message 6415 rather than 6419.
        if (attribute(path, "MOUNT", mount, sizeof mount) != Read::kValue) {
            MW_MSG(WVX_LEVEL_ERROR, 6415, "Unable to get MOUNT attribute from field '%1s' in file '%2s'", WVX_STRING,
                   path.c_str(), WVX_STRING, file_);
            return -1;
        }
        if (nodes(path, type, mount) != 0)
            return -1;
    }
}

int StatusWalk::nodes(const std::string &collection, const char *type, const char *mount)
{
    for (int n = 1;; n++) {
        std::string path = indexed(collection, "NODE", n);
        char id[kLongAnswer];
        bool present = false;
        if (listed(path, "ID", id, sizeof id, &present) != 0)
            return -1;
        if (!present)
            return 0;
        // The same node id may appear in several collections; node_record returns the existing
        // record, so one node_load gathers that node's singletons from all of them. The pointer is
        // only used before the next node_record, whose realloc may move the array.
        node_load *node = node_record(id);
        if (node == nullptr || components(path, type, mount, node) != 0)
            return -1;
    }
}

// The record of node id, appended (zeroed, with a copy of the id) when the id is new.
node_load *StatusWalk::node_record(const char *id)
{
    if (node_load *known = find_load(loads, count, id))
        return known;
    const int wanted = count + 1;
    // Grows by one record per new node; on failure loads is untouched and still owned by the walk,
    // which the caller frees.
    auto *grown = static_cast<node_load *>(realloc(loads, sizeof(node_load) * static_cast<size_t>(wanted)));
    if (grown == nullptr) {
        if (count == 0)
            MW_MSG(WVX_LEVEL_ERROR, 6416, "Unable to allocate memory for %1d elements of node load information.",
                   WVX_INT, wanted);
        else
            MW_MSG(WVX_LEVEL_ERROR, 6417, "Unable to reallocate memory for %1d elements of node load information.",
                   WVX_INT, wanted);
        return nullptr;
    }
    loads = grown;
    node_load *node = &loads[count];
    // Zeroing leaves instances null and count 0, which add_singleton_instance's realloc relies on.
    memset(node, 0, sizeof *node);
    node->node_id = strdup(id);
    // count has not advanced yet, so a record whose id could not be copied lies beyond count and
    // free_node_loads never looks at it.
    if (node->node_id == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 6418, "Unable to allocate node_id string '%1s' to populate node load structure.",
               WVX_STRING, id);
        return nullptr;
    }
    count = wanted;
    return node;
}

int StatusWalk::components(const std::string &node_path, const char *type, const char *mount, node_load *node)
{
    bool more = true;
    // component sets more to false at the first COMPONENT without TYPE: a node with two components
    // stops at k = 3.
    for (int k = 1; more; k++)
        if (component(indexed(node_path, "COMPONENT", k), type, mount, node, &more) != 0)
            return -1;
    return 0;
}

// The failed-start count and time of a component that is enabled and managed but does not run.
int StatusWalk::failed_starts(const std::string &path, singleton_instance *instance) const
{
    char answer[kShortAnswer];
    if (required(path, "UNSUCCESSFUL_STARTS", answer, sizeof answer) != 0)
        return -1;
    if (wm_parse_int(answer, &instance->unsuccessful_starts) != 0) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to parse xml attribute UNSUCCESSFUL_STARTS ('%s')", WVX_STRING, answer);
        log_missing_attribute("UNSUCCESSFUL_STARTS", path, file_);
        return -1;
    }
    // With no failed starts the time is not read, and last_unsuccessful_start keeps the zero it
    // got from instance = {}.
    if (instance->unsuccessful_starts == 0)
        return 0;
    if (required(path, "UNSUCCESSFUL_START_TIME", answer, sizeof answer) != 0)
        return -1;
    int parsed = 0;
    if (wm_parse_status_time(answer, &instance->last_unsuccessful_start, &parsed) != 0) {
        // parsed counts the fields that were read; the detail trace appears only when fewer than
        // six were, but 6419 is logged on every parse failure.
        if (parsed < 6)
            MW_TRACE(WVX_LEVEL_DEBUG_MIN,
                     "Unable to parse xml attribute UNSUCCESSFUL_START_TIME ('%s'). Could only parse %d of 6 "
                     "expected elements",
                     WVX_STRING, answer, WVX_INT, parsed);
        log_missing_attribute("UNSUCCESSFUL_START_TIME", path, file_);
        return -1;
    }
    return 0;
}

// One component; *more becomes false when the node has no component at path.
int StatusWalk::component(const std::string &path, const char *type, const char *mount, node_load *node, bool *more)
{
    char kind[kShortAnswer], name[kShortAnswer], flag[kShortAnswer];
    bool present = false;
    // A missing TYPE ends the node's list with rc 0; a failed read ends it too, but with rc -1.
    int rc = listed(path, "TYPE", kind, sizeof kind, &present);
    if (rc != 0 || !present) {
        *more = false;
        return rc;
    }
    // Zeroed so that fields never read, such as running when the manager does not run, stay false
    // or 0.
    singleton_instance instance = {};
    if (required(path, "NAME", name, sizeof name) != 0 || required(path, "ENABLED", flag, sizeof flag) != 0)
        return -1;
    instance.enabled = strcmp(flag, kTrue) == 0;
    if (required(path, "MANAGER_RUNNING", flag, sizeof flag) != 0)
        return -1;
    instance.manager_running = strcmp(flag, kTrue) == 0;
    if (instance.manager_running) {
        if (required(path, "RUNNING", flag, sizeof flag) != 0)
            return -1;
        instance.running = strcmp(flag, kTrue) == 0;
    }
    // Failed starts are read for every kind of component, so a malformed non-singleton still fails
    // the whole walk.
    if (instance.enabled && instance.manager_running && !instance.running && failed_starts(path, &instance) != 0)
        return -1;
    // Components of any other kind are checked but not kept.
    if (strcmp(kind, kSingleton) != 0)
        return 0;

    // Matched by collection type and component name; with duplicates, the first definition in defs
    // counts.
    const singleton_def *def = find_singleton_def(type, name, defs_, ndefs_);
    if (def == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 6420,
               "Couldn't find matching singleton definition for component '%1s' in collection type '%2s'.",
               WVX_STRING, name, WVX_STRING, type);
        return -1;
    }
    memcpy(instance.collection_type, def->collection_type, sizeof instance.collection_type);
    memcpy(instance.name, def->name, sizeof instance.name);
    memcpy(instance.control, def->control, sizeof instance.control);
    instance.inertia = def->inertia;
    instance.load = def->load;
    instance.group = def->group;
    // snprintf cuts the mount to the field's size and always ends it with a NUL.
    snprintf(instance.mount, sizeof instance.mount, "%s", mount);
    // add_singleton_instance copies the instance by value, so this stack copy may end with the
    // call.
    if (add_singleton_instance(node, &instance) != 0) {
        MW_MSG(WVX_LEVEL_ERROR, 6421,
               "Couldn't add singleton instance for component '%1s' in collection type '%2s' to list of running "
               "components for node '%3s'.",
               WVX_STRING, name, WVX_STRING, type, WVX_STRING, node->node_id);
        return -1;
    }
    return 0;
}

// What a walk's result depends on: the status document, the definitions it is matched with (in their
// order: the first match counts) and the layout the result is kept in. Empty when the document cannot be
// read; the walk then goes without the memo.
std::string loads_key(const char *status_file, const singleton_def *defs, int ndefs)
{
    WalkKey key;
    // The instances are kept as raw struct bytes, so the struct size and the definition count
    // enter the key; a memo kept with another layout yields another key.
    const uint64_t layout[2] = {sizeof(singleton_instance), static_cast<uint64_t>(ndefs)};
    key.add_text(kMemoKind);
    key.add(layout, sizeof layout);
    for (int i = 0; i < ndefs; i++) {
        const int values[3] = {defs[i].inertia, defs[i].load, defs[i].group};
        key.add_text(defs[i].collection_type);
        key.add_text(defs[i].name);
        key.add_text(defs[i].control);
        key.add(values, sizeof values);
    }
    // When the status file cannot be hashed, the empty key makes recall_loads fail and keep_loads
    // be skipped.
    return key.add_file(status_file) ? key.digest() : std::string();
}

// The loads as the memo keeps them: per node the id's length and bytes, the instance count and the
// instances.
std::string encode_loads(const node_load *loads, int count)
{
    std::string out;
    for (int i = 0; i < count; i++) {
        // Sizes are raw host-order uint32 values; a node "n1" with two instances takes 8 + 2 + 2 *
        // sizeof(singleton_instance) bytes.
        const uint32_t sizes[2] = {static_cast<uint32_t>(strlen(loads[i].node_id)),
                                   static_cast<uint32_t>(loads[i].count)};
        out.append(reinterpret_cast<const char *>(sizes), sizeof sizes);
        out.append(loads[i].node_id, sizes[0]);
        out.append(reinterpret_cast<const char *>(loads[i].instances),
                   sizeof(singleton_instance) * static_cast<size_t>(loads[i].count));
    }
    return out;
}

// One node's record at *at into node (zeroed before); false when the payload does not hold it whole.
bool decode_node(const std::string &in, size_t *at, node_load *node)
{
    uint32_t sizes[2];
    // Each check compares against the bytes left, in.size() - *at, which never goes below zero
    // because *at only advances past bytes already checked.
    if (in.size() - *at < sizeof sizes)
        return false;
    memcpy(sizes, in.data() + *at, sizeof sizes);
    *at += sizeof sizes;
    const size_t bytes = sizeof(singleton_instance) * static_cast<size_t>(sizes[1]);
    // A count above INT32_MAX is refused so it fits node->count.
    if (sizes[1] > INT32_MAX || in.size() - *at < sizes[0] || in.size() - *at - sizes[0] < bytes)
        return false;
    // strndup adds the NUL; at advances before the check, and on failure the caller frees what
    // this record holds.
    node->node_id = strndup(in.data() + *at, sizes[0]);
    *at += sizes[0];
    if (node->node_id == nullptr)
        return false;
    // A node without singletons keeps instances null and count 0, as a walk leaves it.
    if (bytes > 0) {
        node->instances = static_cast<singleton_instance *>(malloc(bytes));
        if (node->instances == nullptr)
            return false;
        memcpy(node->instances, in.data() + *at, bytes);
    }
    node->count = static_cast<int>(sizes[1]);
    *at += bytes;
    return true;
}

// Rebuilds what encode_loads kept, allocated as a walk allocates it; false (nothing left allocated) when
// the payload does not hold whole records.
bool decode_loads(const std::string &in, node_load **loads, int *count)
{
    node_load *built = nullptr;
    int n = 0;
    // The loop ends when at reaches exactly in.size(); an empty payload gives loads null and count
    // 0, the result of a walk that found no nodes.
    for (size_t at = 0; at < in.size(); n++) {
        auto *grown = static_cast<node_load *>(realloc(built, sizeof(node_load) * static_cast<size_t>(n + 1)));
        if (grown == nullptr) {
            free_node_loads(built, n);
            return false;
        }
        built = grown;
        memset(&built[n], 0, sizeof built[n]);
        if (!decode_node(in, &at, &built[n])) {
            // n + 1 records are freed because the failing one was zeroed and may hold an id or
            // instances already.
            free_node_loads(built, n + 1);
            return false;
        }
    }
    *loads = built;
    *count = n;
    return true;
}

void keep_loads(const std::string &key, const node_load *loads, int count)
{
    // A failure to keep is ignored: the caller already has its loads.
    try {
        walk_memo_keep(kMemoKind, key, encode_loads(loads, count));
    } catch (const std::bad_alloc &) {
    }
}

bool recall_loads(const std::string &key, node_load **loads, int *count)
{
    std::string payload;
    try {
        // Any false here sends the caller on to a full walk.
        return !key.empty() && walk_memo_recall(kMemoKind, key, &payload) && decode_loads(payload, loads, count);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace

int get_xml_field_attribute(const char *element, const char *attribute, const char *xml_file, char *answer,
                            int answer_size)
{
    if (element == nullptr || attribute == nullptr || xml_file == nullptr || answer_size <= 0)
        return -1;
    char *const argv[] = {const_cast<char *>(MW_XQ_ATTR_TOOL), const_cast<char *>(element),
                          const_cast<char *>(attribute), const_cast<char *>(xml_file), nullptr};
    // xq_attr's own status for "no such element or attribute"; every other failure is an error.
    const int kNoSuchNode = 1;
    // The tool's output goes whole into answer; its exit status 1 is the only one taken for "no
    // such element or attribute".
    int status = wm_run_whole(argv, answer, answer_size);
    return status == 0 ? 0 : status == kNoSuchNode ? 1 : -1;
}

node_load *find_load(node_load *loads, int count, const char *node_id)
{
    for (int i = 0; i < count; i++)
        if (strcmp(loads[i].node_id, node_id) == 0)
            return &loads[i];
    return nullptr;
}

int add_singleton_instance(node_load *node, const singleton_instance *instance)
{
    // Grows by one instance per call; on failure node->instances is left as it was.
    const int wanted = node->count + 1;
    auto *grown = static_cast<singleton_instance *>(
        realloc(node->instances, sizeof(singleton_instance) * static_cast<size_t>(wanted)));
    if (grown == nullptr) {
        if (node->count == 0)
            MW_MSG(WVX_LEVEL_ERROR, 6409, "Unable to allocate memory for %1d singleton instances.", WVX_INT, wanted);
        else
            MW_MSG(WVX_LEVEL_ERROR, 6410, "Unable to re-allocate memory for %1d singleton instances.", WVX_INT,
                   wanted);
        return -1;
    }
    node->instances = grown;
    node->instances[node->count] = *instance;
    node->count = wanted;
    return 0;
}

void free_node_loads(node_load *loads, int count)
{
    // A null array is ignored whatever count says.
    if (loads == nullptr)
        return;
    for (int i = 0; i < count; i++) {
        free(loads[i].instances);
        free(loads[i].node_id);
    }
    free(loads);
}

int get_node_singleton_loads(node_load **loads, int *count, singleton_def *defs, int ndefs)
{
    *loads = nullptr;
    *count = 0;
    WorkloadStatusFile status;
    // The status must be fetched before name() is used for the key or the walk.
    if (status.fetch() != 0)
        return -1;
    std::string key;
    // When building the key runs out of memory, the key stays empty and the memo is skipped.
    try {
        key = loads_key(status.name(), defs, ndefs);
    } catch (const std::bad_alloc &) {
    }
    // On a hit the loads are a decoded copy that the caller owns and frees like a walk's.
    if (recall_loads(key, loads, count))
        return 0;
    StatusWalk walk(status.name(), defs, ndefs);
    int rc = -1;
    try {
        rc = walk.collections();
    } catch (const std::bad_alloc &) {
        rc = -1;
    }
    // After a failed walk the partial loads are freed and the outputs stay nullptr and 0.
    if (rc != 0) {
        free_node_loads(walk.loads, walk.count);
        return -1;
    }
    *loads = walk.loads;
    *count = walk.count;
    // The loads are kept after they are handed over; keep_loads only reads them.
    if (!key.empty())
        keep_loads(key, walk.loads, walk.count);
    return 0;
}
