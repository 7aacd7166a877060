// Lookups over field lists and the XML escaping of user values.
#include "mf_field_helpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Walks the linked list from its head and returns the first match, so a later field with the same
// name is never reached; nodes without a field or a name are skipped.
FIELD *get_field_for_name(const char *name, FIELDLIST *list)
{
    for (; list != nullptr; list = list->next) {
        if (list->pField != nullptr && list->pField->name != nullptr && strcmp(list->pField->name, name) == 0)
            return list->pField;
    }
    return nullptr;
}

int is_deleted_field(const char *name, FIELDLIST *list)
{
    FIELD *field = get_field_for_name(name, list);
    return field != nullptr && field->treatasdeleted != nullptr && strcmp(field->treatasdeleted, "true") == 0;
}

int get_external_name(char **external, const char *name, FIELDLIST *list)
{
    FIELD *field = get_field_for_name(name, list);
    // Without an externalname the name itself is cut down, e.g. "_USER_abc_" (10 bytes) becomes
    // strndup(name + 6, 3), "abc"; the prefix is not checked, and names of 7 bytes or less give
    // "".
    if (field != nullptr && field->externalname != nullptr) {
        *external = strdup(field->externalname);
    } else {
        // "_USER_" + n + "_" without its first 6 and its last character.
        size_t len = strlen(name);
        *external = len > 7 ? strndup(name + 6, len - 7) : strdup("");
    }
    return *external != nullptr ? 0 : -1;
}

int is_field_in_list(FIELD *field, FIELDLIST *list)
{
    return field != nullptr && field->name != nullptr && get_field_for_name(field->name, list) != nullptr;
}

char *strrplc(const char *source, const char *pattern, const char *replacement)
{
    if (source == nullptr || pattern == nullptr || replacement == nullptr || *pattern == '\0')
        return nullptr;
    // Appending to out can throw on allocation failure; the catch turns that into the NULL result.
    try {
        std::string out;
        size_t plen = strlen(pattern);
        for (const char *p = source;;) {
            const char *hit = strstr(p, pattern);
            if (hit == nullptr) {
                out.append(p);
                break;
            }
            out.append(p, hit - p).append(replacement);
            // Scanning resumes after the match, so a replacement that contains the pattern (as
            // "&amp;" contains "&") is never replaced again.
            p = hit + plen;
        }
        return strdup(out.c_str());
    } catch (...) {
        return nullptr;
    }
}

char *xmlStringEncode(const char *text)
{
    if (text == nullptr)
        return nullptr;
    // "&" must go first: done later, it would turn the "&" of "&lt;" into "&amp;lt;"; a failed
    // step yields NULL, which each later strrplc passes on.
    char *amp = strrplc(text, "&", "&amp;");
    char *lt = strrplc(amp, "<", "&lt;");
    free(amp);
    char *gt = strrplc(lt, ">", "&gt;");
    free(lt);
    return gt;
}
