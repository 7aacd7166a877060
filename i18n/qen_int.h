/*
 * qen_int.h - state and helpers shared by the library's modules (internal).
 *
 * The library's process-wide state: the two built-in handles, the default and OS-locale code sets and
 * the initialised flag. Unguarded; the only client serialises its calls.
 */
#ifndef QEN_INT_H
#define QEN_INT_H

#include <stddef.h>
#include <stdint.h>

#include "qen_conv.h"
#include "qen_cs.h"

namespace qen {

extern qen_cs_t g_utf8_cs;         // built-in UTF-8 handle, never freed
extern qen_cs_t g_os_cs;           // built-in pass-through handle "OS", never freed
extern qen_cs_t *g_def_cs;         // default code set
extern qen_cs_t *g_oslocale_cs;    // code set of the system library's locale

// The handle to use for `cs`: the default code set when NULL (starting the library if needed).
qen_cs_t *resolve(qen_cs_t *cs);
qen_cs_t *oslocale_cs();

// Normalises a code-set name into buf; false when it did not fit (buf then holds the cut name).
bool normalize_name(const char *name, char *buf, size_t size);

// Searches and reads the table for a normalised name or a path (tried behind each search directory); the image is malloc'ed.
uint8_t *find_table(const char *name, uint32_t *size);
// True when `img` is a table image (size and "ucv"), as opposed to an alias file.
bool is_table(const uint8_t *img, uint32_t size);
// The handle type that a table image gives.
uint16_t table_type(const uint8_t *img);
// True when every area that the converters of `type` read lies inside the image.
bool table_valid(const uint8_t *img, uint32_t size, uint16_t type);

}  // namespace qen

#endif  // QEN_INT_H
