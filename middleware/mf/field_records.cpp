// FIELD records and FIELDLIST lists: building, copying, freeing and tracing them.
#include "QDOMetaFileParser.h"
#include "mf_template_state.h"
#include "mw_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies src into *dst unless src is absent; false when memory runs out.
bool copy_attr(char **dst, const char *src)
{
    // An absent source leaves *dst as it was and still counts as success, so only a failed strdup
    // makes this false.
    if (src == nullptr)
        return true;
    *dst = strdup(src);
    return *dst != nullptr;
}

// Gives every trace argument a printable string, writing "(null)" for an attribute the record does
// not have.
const char *shown(const char *text) { return text != nullptr ? text : "(null)"; }

} // namespace

int InsertToFieldList(FIELDLIST **FieldList, FIELD *MyField)
{
    // The node is pushed onto the front of the list, so the fields come out in the reverse order
    // of insertion; the list takes MyField's pointer as it is. On allocation failure the list is
    // unchanged and the field stays the caller's.
    FIELDLIST *node = static_cast<FIELDLIST *>(calloc(1, sizeof(FIELDLIST)));
    if (node == nullptr) {
        MW_MSG(WVX_LEVEL_ERROR, 4000, "Memory allocation error at line: %d", WVX_INT, __LINE__);
        return 1;
    }
    node->pField = MyField;
    node->next = *FieldList;
    *FieldList = node;
    return 0;
}

int SetFieldAttr(FIELD *pField, FIELD *CurField)
{
    // Copies five attributes, but not name or value. If one copy fails, the copies made before it
    // stay in CurField, and the caller frees them with the record.
    if (!copy_attr(&CurField->externalname, pField->externalname) ||
        !copy_attr(&CurField->treatasdeleted, pField->treatasdeleted) ||
        !copy_attr(&CurField->field_type, pField->field_type) || !copy_attr(&CurField->type, pField->type) ||
        !copy_attr(&CurField->binding, pField->binding)) {
        MW_MSG(WVX_LEVEL_ERROR, 4000, "Memory allocation error at line: %d", WVX_INT, __LINE__);
        return 1;
    }
    return 0;
}

void ReleaseField(FIELD *pField)
{
    if (pField == nullptr)
        return;
    // free ignores null members, so a record only partly filled after calloc can be released here.
    free(pField->name);
    free(pField->externalname);
    free(pField->value);
    free(pField->treatasdeleted);
    free(pField->type);
    free(pField->binding);
    free(pField->field_type);
    free(pField);
}

void ReleaseFieldsList(FIELDLIST *flist)
{
    while (flist != nullptr) {
        // The next link is read before the node is freed.
        FIELDLIST *next = flist->next;
        ReleaseField(flist->pField);
        free(flist);
        flist = next;
    }
}

void PrintFieldList(FIELD *pField)
{
    // Returns early unless max-level tracing is on, which skips the formatting work.
    if (pField == nullptr || !WvxIsLoggable(trcLogger, WVX_LEVEL_DEBUG_MAX))
        return;
    MW_TRACE(WVX_LEVEL_DEBUG_MAX,
             "name=[%s] externalname=[%s] value=[%s] type=[%s] binding=[%s] treatasdeleted=[%s] field_type=[%s]",
             WVX_STRING, shown(pField->name), WVX_STRING, shown(pField->externalname), WVX_STRING,
             shown(pField->value), WVX_STRING, shown(pField->type), WVX_STRING, shown(pField->binding),
             WVX_STRING, shown(pField->treatasdeleted), WVX_STRING, shown(pField->field_type));
}

void PrintFieldsList(void)
{
    if (!WvxIsLoggable(trcLogger, WVX_LEVEL_DEBUG_MAX))
        return;
    // The read lock keeps a concurrent template install from freeing the records while they are
    // traced.
    acquireread_mrsw(&mrsw);
    for (auto &entry : FieldsMap)
        PrintFieldList(entry.second);
    releaseread_mrsw(&mrsw);
}

void PrintFileToTraceLog(const char *FileName)
{
    if (!WvxIsLoggable(trcLogger, WVX_LEVEL_DEBUG_MIN))
        return;
    FILE *file = fopen(FileName, "r");
    if (file == nullptr) {
        MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Unable to open [%s] for tracing.", WVX_STRING, FileName);
        return;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    // The whole file is gathered in memory, 4096 bytes per read, so one trace entry shows it along
    // with its byte count.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    fclose(file);
    MW_TRACE(WVX_LEVEL_DEBUG_MIN, "Contents of file [%s]:\n%s\n<<EOF>> [%d]bytes", WVX_STRING, FileName,
             WVX_STRING, text.c_str(), WVX_INT, static_cast<int>(text.size()));
}
