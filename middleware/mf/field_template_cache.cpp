// The cache of the collection's field template: parsed once per change of the file, shared by all
// threads, handed out as private copies.
//
// The template is reloaded when the file's change or modification time (to the nanosecond), size or inode
// differs from the last load, so a template replaced by an older copy, edited twice within one second, or
// given back its old modification time is seen. A change time is only as fine as the clock tick that
// stamps it: a load that began within the tick of the template's last change is not trusted, and the next
// call loads again, until a load begins after that tick.
#include "QDOMetaFileParser.h"
#include "mf_template_state.h"
#include "mw_logging.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

std::map<std::string, FIELD *> FieldsMap;
std::map<std::string, std::string> NamesMap;
MultiReaderSingleWriter mrsw;
pthread_mutex_t xerces_mutex;

namespace {

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool older(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What identifies one version of the template file.
struct TemplateVersion {
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};

    bool operator==(const TemplateVersion &o) const
    {
        return inode == o.inode && size == o.size && same_time(mtime, o.mtime) && same_time(ctime, o.ctime);
    }
};

// The version of the last load, and whether it can be trusted to stand for the file's content (a load
// that began after the version's change time); guarded by mrmutex. Never loaded: all zero, not trusted.
TemplateVersion PREV_UPDATE_TIME;
bool settled = false;
pthread_mutex_t mrmutex;

// Returns true once for each new version of the template that a thread sees, and at every call while the
// last load is not settled.
bool needs_reload(const char *path)
{
    // The coarse clock is the one that stamps change times.
    struct timespec started;
    clock_gettime(CLOCK_REALTIME_COARSE, &started);
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    TemplateVersion now;
    now.inode = st.st_ino;
    now.size = st.st_size;
    now.mtime = st.st_mtim;
    now.ctime = st.st_ctim;
    lin_mutexdown(&mrmutex);
    bool reload = !settled || !(now == PREV_UPDATE_TIME);
    if (reload) {
        PREV_UPDATE_TIME = now;
        settled = older(now.ctime, started);
    }
    lin_mutexup(&mrmutex);
    return reload;
}

} // namespace

int InitializeMetaParser(void)
{
    lin_mutexinit(&mrmutex);
    lin_mutexinit(&xerces_mutex);
    init_mrsw(&mrsw);
    return 0;
}

int InitializeMap(const char *FileName) { return ParseFile(FileName, nullptr, 1, 0); }

int GetFieldsList(const char *FieldTemplate, FIELDLIST **FieldList)
{
    if (needs_reload(FieldTemplate))
        InitializeMap(FieldTemplate);
    int rc = BuildFieldsFromMap(FieldList);
    MW_TRACE(WVX_LEVEL_DEBUG_MAX, "Leaving GetFieldsList with return code: %d", WVX_INT, rc);
    return 0;
}

int BuildFieldsFromMap(FIELDLIST **FieldList)
{
    int rc = 0;
    acquireread_mrsw(&mrsw);
    for (auto &entry : FieldsMap) {
        FIELD *copy = static_cast<FIELD *>(calloc(1, sizeof(FIELD)));
        if (copy == nullptr || (copy->name = strdup(entry.first.c_str())) == nullptr) {
            MW_MSG(WVX_LEVEL_ERROR, 4000, "Memory allocation error at line: %d", WVX_INT, __LINE__);
            ReleaseField(copy);
            rc = 1;
            break;
        }
        if (SetFieldAttr(entry.second, copy) != 0) {
            MW_MSG(WVX_LEVEL_ERROR, 4002, "Set field attribute error at line %d for return code: %d", WVX_INT,
                   __LINE__, WVX_INT, 1);
            ReleaseField(copy);
            rc = 1;
            break;
        }
        if (InsertToFieldList(FieldList, copy) != 0) {
            MW_MSG(WVX_LEVEL_ERROR, 4003, "InsertToFieldList error at line %d for return code: %d", WVX_INT,
                   __LINE__, WVX_INT, 1);
            ReleaseField(copy);
            rc = 1;
            break;
        }
    }
    releaseread_mrsw(&mrsw);
    return rc;
}

void InstallMaps(TemplateMaps &loaded)
{
    acquirewrite_mrsw(&mrsw);
    for (auto &entry : FieldsMap)
        ReleaseField(entry.second);
    FieldsMap.swap(loaded.fields);
    NamesMap.swap(loaded.names);
    loaded.fields.clear();
    loaded.names.clear();
    releasewrite_mrsw(&mrsw);
}

void ReleaseMap(void)
{
    TemplateMaps none;
    InstallMaps(none);
}
