// The lengths of recently generated metafiles, by document, each with the key it was generated for.
#include "attrfs_metafile_cache.h"
#include "attrfs.h"
#include "retention_int.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace {

// The documents whose lengths are kept: the ones asked for last. A miss costs one generation.
constexpr size_t kKeptDocuments = 16384;

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool older(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What identifies one version of a file.
bool same_version(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && same_time(a.st_ctim, b.st_ctim) &&
           same_time(a.st_mtim, b.st_mtim);
}

bool same_key(const MetafileKey &a, const MetafileKey &b)
{
    return same_version(a.document, b.document) && same_version(a.field_template, b.field_template) &&
           a.expiration.rc == b.expiration.rc && (a.expiration.rc != 0 || a.expiration.time == b.expiration.time);
}

struct DocumentId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DocumentId &o) const { return dev == o.dev && ino == o.ino; }
};

struct DocumentIdHash {
    size_t operator()(const DocumentId &id) const
    {
        return std::hash<ino_t>()(id.ino) ^ (std::hash<dev_t>()(id.dev) << 1);
    }
};

struct Kept {
    MetafileKey key;
    size_t length;
    std::list<DocumentId>::iterator use; // its place in g_use
};

// Guarded by g_mutex: the kept lengths, and their documents from the most to the least recently used.
std::mutex g_mutex;
std::unordered_map<DocumentId, Kept, DocumentIdHash> g_kept;
std::list<DocumentId> g_use;

} // namespace

bool metafile_key_read(int fd, const struct stat &document, MetafileKey *key)
{
    // The coarse clock is the one that stamps change times.
    clock_gettime(CLOCK_REALTIME_COARSE, &key->started);
    key->document = document;
    if (stat(attrfs_utility_path(MF_TEMPLATE_FILE).c_str(), &key->field_template) != 0)
        return false;
    key->expiration.rc = getExpirationTime(fd, &key->expiration.time);
    return true;
}

void metafile_length_keep(const MetafileKey &key, size_t length)
{
    if (!older(key.document.st_ctim, key.started) || !older(key.field_template.st_ctim, key.started))
        return;
    DocumentId id{key.document.st_dev, key.document.st_ino};
    try {
        std::lock_guard<std::mutex> guard(g_mutex);
        auto it = g_kept.find(id);
        if (it == g_kept.end()) {
            if (g_kept.size() >= kKeptDocuments) {
                g_kept.erase(g_use.back());
                g_use.pop_back();
            }
            it = g_kept.try_emplace(id).first;
            try {
                g_use.push_front(id);
            } catch (const std::bad_alloc &) {
                g_kept.erase(it);
                throw;
            }
            it->second.use = g_use.begin();
        } else {
            g_use.splice(g_use.begin(), g_use, it->second.use);
        }
        it->second.key = key;
        it->second.length = length;
    } catch (const std::bad_alloc &) {
        // Nothing kept: the next getattr generates again.
    }
}

bool metafile_length_find(const MetafileKey &key, size_t *length)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_kept.find(DocumentId{key.document.st_dev, key.document.st_ino});
    if (it == g_kept.end() || !same_key(it->second.key, key))
        return false;
    g_use.splice(g_use.begin(), g_use, it->second.use);
    *length = it->second.length;
    return true;
}
