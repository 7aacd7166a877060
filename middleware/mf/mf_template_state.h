// The process-wide state of the field template cache, shared by the parser's template walk (which fills
// it), the metafile walk (which reads it) and the cache's entry points. Internal to the parser module.
//
// FieldsMap owns its records. Both maps are replaced only together under the write lock of mrsw and read
// only under its read lock. xerces_mutex serialises every parse and is taken before mrsw, never after.
#ifndef MF_TEMPLATE_STATE_H
#define MF_TEMPLATE_STATE_H

#include "QDOMetaFileParser.h"
#include "mw_mrsw.h"

#include <map>
#include <string>

extern std::map<std::string, FIELD *> FieldsMap;    // template fields by name, ascending byte order
extern std::map<std::string, std::string> NamesMap; // "_USER_" + externalname + "_" -> template name
extern MultiReaderSingleWriter mrsw;
extern pthread_mutex_t xerces_mutex;

// A template being loaded, owned by the loader until it is installed.
struct TemplateMaps {
    std::map<std::string, FIELD *> fields;
    std::map<std::string, std::string> names;
};

// Under the write lock, frees the cached records and puts the loaded maps in their place; loaded is
// left empty.
void InstallMaps(TemplateMaps &loaded);

#endif
