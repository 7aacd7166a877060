/*
 * Locale names of the internationalisation library.
 *
 * Locale names arrive in many spellings (en_US.UTF-8, EN-us, enUS437, american). These functions reduce
 * them to the two forms the rest of the library works with: the canonical locale name ("ll_TT" or "ll")
 * and the canonical language, the locale under which the messages of a language are filed ("C" for
 * English, whose texts are the built-in defaults). The message catalogues search with both forms; the
 * logging toolkit's basic formatter keeps its locale in canonical form.
 *
 * All functions are plain string functions and keep no state, except qen_os_lang_name (reads LANG) and
 * qen_setlocale (changes the process locale, which is process-wide and unguarded).
 */
#ifndef QEN_LOC_H
#define QEN_LOC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest canonical locale name that qen_loc_new keeps, without its NUL. */
#define QEN_LOC_NAME_MAX 31

/* Writes the canonical locale name of name into buf, cut to size - 1 characters. A size of 0 writes
 * nothing; NULL counts as the empty name. Result 0. */
int qen_canonical_loc(const char *name, char *buf, size_t size);

/* Writes the canonical language of name into buf, cut to size - 1 characters. Result 0. */
int qen_canonical_lang(const char *name, char *buf, size_t size);

/* A new 32-byte string holding the canonical locale name of name; NULL when memory runs out. The caller
 * frees it with qen_loc_free. */
char *qen_loc_new(const char *name);

/* Frees a string from qen_loc_new; NULL is allowed. Result 0. */
int qen_loc_free(char *loc);

/* Writes the value of LANG, or "C" when it is unset or empty, cut to size - 1 characters. Result 0. */
int qen_os_lang_name(char *buf, size_t size);

/* With a NULL name: the system library's current setting of category. Otherwise sets category to name
 * and returns name; when the system library refuses the name, sets the category to "C" and returns "C". */
const char *qen_setlocale(int category, const char *name);

#ifdef __cplusplus
}
#endif

#endif
