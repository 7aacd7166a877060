// The cache of the collection's field template: parsed once per change of the file, shared by all
// threads, handed out as private copies.
//
// The template is reloaded when the file's modification time (to the nanosecond), size or inode differs
// from the last load, so a template replaced by an older copy or edited twice within one second is seen.
#include "QDOMetaFileParser.h"
#include "mf_template_state.h"
#include "mw_logging.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

std::map<std::string, FIELD *> FieldsMap;
std::map<std::string, std::string> NamesMap;
MultiReaderSingleWriter mrsw;
pthread_mutex_t xerces_mutex;

namespace {

// What identifies one version of the template file.
struct TemplateVersion {
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};

    bool operator==(const TemplateVersion &o) const
    {
        return inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The version of the last load; guarded by mrmutex. Never loaded: all zero.
TemplateVersion PREV_UPDATE_TIME;
bool loaded = false;
pthread_mutex_t mrmutex;

// Returns true once for each new version of the template that a thread sees.
bool needs_reload(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    TemplateVersion now;
    now.inode = st.st_ino;
    now.size = st.st_size;
    now.mtime = st.st_mtim;
    lin_mutexdown(&mrmutex);
    bool reload = !loaded || !(now == PREV_UPDATE_TIME);
    if (reload) {
        PREV_UPDATE_TIME = now;
        loaded = true;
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
