// Lookups over field lists and the text helpers of the metafile generator and its application.
// All functions are reentrant; returned strings belong to the caller, who frees them with free().
#ifndef MF_FIELD_HELPERS_H
#define MF_FIELD_HELPERS_H

#include "QDOMetaFileParser.h"

// The first field of list whose name equals name exactly, or NULL.
FIELD *get_field_for_name(const char *name, FIELDLIST *list);
// 1 when that field's treatasdeleted is exactly "true", else 0.
int is_deleted_field(const char *name, FIELDLIST *list);
// *external = a new copy of the external name of the field name ("_USER_" + n + "_"): the field's
// externalname, or n when the list has no such field or it has none. 0, or -1 when memory runs out.
int get_external_name(char **external, const char *name, FIELDLIST *list);
// 1 when list holds a field with field's name, else 0.
int is_field_in_list(FIELD *field, FIELDLIST *list);

// A new copy of source with every occurrence of pattern (not empty) replaced, left to right, never
// rescanning a replacement; NULL for a NULL argument, an empty pattern or when memory runs out.
char *strrplc(const char *source, const char *pattern, const char *replacement);
// A new copy of text with "&", "<" and ">" written as entities; NULL in, NULL out.
char *xmlStringEncode(const char *text);

// The value checks of written user fields and event values.
int enforce_types(FIELD *field);                    // 0 when the value suits the field's type, else -1
int is_valid_iso8601_datetime(char *text);          // 1 or 0
int valid_with_millis(char *rest);                  // ".ddd" + "Z": 1 or 0
int valid_without_millis(char *rest);               // "Z": 1 or 0
int isNumeric(const char *text);                    // only digits and blanks (empty too): 1 or 0

#endif
