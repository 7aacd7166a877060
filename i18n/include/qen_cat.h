/*
 * Message catalogues of the internationalisation library.
 *
 * A catalogue holds the localised texts of one message family, addressed by a set id and a message id.
 * qen_catopen finds a catalogue for a locale along the search path in NLSPATH (default "%N.cat", the
 * working directory) and keeps it open in a process-wide cache, so that later opens of the same file cost
 * a lookup; qen_catgets returns a text in the form the caller asks for; qen_catclose only makes the
 * catalogue evictable. Sets are read on their first lookup and their texts converted to the default code
 * set then.
 *
 * Nothing is reported: a failure gives NULL from qen_catopen or the default text from qen_catgets.
 * The cache, its use counter and the per-message scratch buffers are unguarded process-wide state: all
 * calls must be serialised by the caller (the logging toolkit calls them under its API lock).
 */
#ifndef QEN_CAT_H
#define QEN_CAT_H

#include "qen_cs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qen_cat qen_cat_t;

/* Flags of qen_catopen. */
#define QEN_CAT_ENV_LOCALE 1  /* without a locale, take LC_ALL, then LC_MESSAGES, before LANG */
#define QEN_CAT_NO_LANG2   2  /* do not try the two-letter language */
#define QEN_CAT_NO_CANLANG 4  /* do not try the canonical language */
#define QEN_CAT_NO_C       8  /* do not try "C" */

/* Opens the catalogue name (a name, or a path when it contains "/" or "\") for locale (NULL: from the
 * environment). Result the cached catalogue, or NULL when none is found or loaded. */
qen_cat_t *qen_catopen(const char *name, int flags, const char *locale);

/* The text of message msg_id of set set_id, or dflt when the catalogue (NULL allowed), the set or the
 * message is missing. cs NULL gives the text in the default code set, the UTF-8 handle the stored UTF-8
 * text, any other handle the text converted into the message's scratch buffer, which the next such call
 * for the same message overwrites. The text belongs to the catalogue. */
const char *qen_catgets(qen_cat_t *cat, int set_id, int msg_id, const char *dflt, qen_cs_t *cs);

/* Marks the catalogue no longer in use; it stays open and cached. Result 0, or -1 for NULL or a
 * catalogue that is not in use. */
int qen_catclose(qen_cat_t *cat);

/* Removes the catalogue from the cache, closes its file and frees it. Result 0, or -1 for NULL or a
 * catalogue the cache does not hold. */
int qen_catclose_fully(qen_cat_t *cat);

#ifdef __cplusplus
}
#endif

#endif
