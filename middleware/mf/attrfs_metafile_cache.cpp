// The texts of recently generated metafiles, by document, each with the key it was generated for.
#include "attrfs_metafile_cache.h"
#include "attrfs.h"
#include "retention_int.h"

#include <list>
#include <mutex>
#include <unordered_map>

namespace {

// The documents whose texts are kept: the ones asked for last, as many as the two bounds allow. A miss
// costs one generation.
constexpr size_t kKeptDocuments = 16384;
constexpr size_t kKeptBytes = size_t{64} << 20;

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
    std::shared_ptr<const std::string> text;
    std::list<DocumentId>::iterator use; // its place in g_use
};

// Guarded by g_mutex: the kept texts, their documents from the most to the least recently used, and the
// bytes of all kept texts.
std::mutex g_mutex;
std::unordered_map<DocumentId, Kept, DocumentIdHash> g_kept;
std::list<DocumentId> g_use;
size_t g_kept_bytes = 0;

// Forgets the text of the least recently used document. g_mutex held, something kept.
void forget_oldest()
{
    auto it = g_kept.find(g_use.back());
    g_kept_bytes -= it->second.text->size();
    g_kept.erase(it);
    g_use.pop_back();
}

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

void metafile_text_keep(const MetafileKey &key, const std::shared_ptr<const std::string> &text)
{
    if (!older(key.document.st_ctim, key.started) || !older(key.field_template.st_ctim, key.started) ||
        text->size() > kKeptBytes)
        return;
    DocumentId id{key.document.st_dev, key.document.st_ino};
    try {
        std::lock_guard<std::mutex> guard(g_mutex);
        auto it = g_kept.find(id);
        if (it != g_kept.end()) {
            g_kept_bytes -= it->second.text->size();
            g_use.erase(it->second.use);
            g_kept.erase(it);
        }
        while (!g_kept.empty() && (g_kept.size() >= kKeptDocuments || g_kept_bytes + text->size() > kKeptBytes))
            forget_oldest();
        g_use.push_front(id);
        try {
            g_kept.emplace(id, Kept{key, text, g_use.begin()});
        } catch (const std::bad_alloc &) {
            g_use.pop_front();
            throw;
        }
        g_kept_bytes += text->size();
    } catch (const std::bad_alloc &) {
        // Nothing kept: the next getattr or open generates again.
    }
}

std::shared_ptr<const std::string> metafile_text_find(const MetafileKey &key)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_kept.find(DocumentId{key.document.st_dev, key.document.st_ino});
    if (it == g_kept.end() || !same_key(it->second.key, key))
        return nullptr;
    g_use.splice(g_use.begin(), g_use, it->second.use);
    return it->second.text;
}
