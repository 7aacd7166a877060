/*
 * qen_handle.cpp - code-set handles: the built-in UTF-8 and OS handles, opening, duplicating and
 * freeing handles, and the default code set.
 *
 * Ownership: a handle from qen_cs_new or qen_dup_handle belongs to its caller; its table image is
 * owned by the handle unless `shared_table` is set (a duplicate borrows the original's image, which
 * must outlive it). The built-in handles are static and never freed.
 */
#include <stdlib.h>
#include <string.h>

#include "qen_direct.h"
#include "qen_int.h"
#include "qen_table.h"

namespace qen {

qen_cs_t g_utf8_cs = {nullptr, QEN_CS_UTF8, "UTF8", 0, 0, 0, 0, 0};
qen_cs_t g_os_cs = {nullptr, QEN_CS_PASSTHRU, "OS", 0, 0, 0, 0, 0};
qen_cs_t *g_def_cs = &g_os_cs;
qen_cs_t *g_oslocale_cs = &g_os_cs;

static bool is_builtin(const qen_cs_t *cs) { return cs == &g_utf8_cs || cs == &g_os_cs; }

static qen_cs_t *new_handle(uint16_t type) {
  qen_cs_t *cs = static_cast<qen_cs_t *>(calloc(1, sizeof(qen_cs_t)));
  if (cs) cs->type = type;
  return cs;
}

}  // namespace qen

using namespace qen;

qen_cs_t *qen_cs_new(const char *name) {
  if (!name || !*name) return nullptr;
  bool is_path = strchr(name, '/') || strchr(name, '\\');
  char norm[128];
  if (!is_path) {
    // A name cut to fit could open another code set's table: a name that does not fit is refused.
    if (!normalize_name(name, norm, sizeof norm) || !*norm) return nullptr;
    if (strcmp(norm, "UTF8") == 0) return &g_utf8_cs;
    if (strcmp(norm, "INTERNAL37") == 0) return new_handle(QEN_CS_PASSTHRU);
  }
  uint32_t size = 0;
  uint8_t *img = find_table(is_path ? name : norm, &size);
  if (!img) return nullptr;
  uint16_t type = table_type(img);
  qen_cs_t *cs = table_valid(img, size, type) && attach_direct_maps(&img, size, type) ? new_handle(type) : nullptr;
  if (!cs) {
    free(img);
    return nullptr;
  }
  cs->table = img;
  cs->table_size = size;
  memcpy(cs->name, img + kTblName, sizeof cs->name - 1);  // forced to end within the field
  return cs;
}

int qen_cs_free(qen_cs_t *cs) {
  if (!cs || is_builtin(cs)) return 0;
  if (g_def_cs == cs) g_def_cs = &g_os_cs;
  if (g_oslocale_cs == cs) g_oslocale_cs = &g_os_cs;
  if (!cs->shared_table) free(cs->table);
  free(cs);
  return 0;
}

qen_cs_t *qen_dup_handle(const qen_cs_t *cs) {
  const qen_cs_t *from = cs ? cs : resolve(nullptr);
  qen_cs_t *dup = static_cast<qen_cs_t *>(malloc(sizeof(qen_cs_t)));
  if (!dup) return nullptr;
  *dup = *from;
  dup->substitutions = 0;
  dup->from_utf8_state = 0;
  dup->to_utf8_state = 0;
  dup->shared_table = 1;
  return dup;
}

int qen_set_def_cs(qen_cs_t *cs) {
  resolve(nullptr);  // starts the library, which would otherwise replace the default later
  g_def_cs = cs ? cs : &g_os_cs;
  return 0;
}

qen_cs_t *qen_get_def_cs(void) { return resolve(nullptr); }

const char *qen_get_cs_name(const qen_cs_t *cs) { return (cs ? cs : resolve(nullptr))->name; }

const void *qen_cs_table(const qen_cs_t *cs, uint32_t *size) {
  const qen_cs_t *h = cs ? cs : resolve(nullptr);
  if (size) *size = h->table ? h->table_size : 0;
  return h->table;
}
