/*
 * The public catalogue calls: open through the search path and the cache, look a text up, release.
 *
 * Lookups are searches over ascending ids that start where a densely numbered catalogue keeps the id
 * and narrow by the distance between the id sought and the id found, so that densely numbered
 * catalogues take one or two probes, any catalogue a logarithmic number, and none allocates.
 */
#include "qen_cat_int.h"
#include "qen_conv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace {

/* Index of id among n ascending ids read through id_at, the first probe at index start; -1 when absent.
 * Ids are distinct integers, so the index sought lies no further from a probe than the distance between
 * the id sought and the id found: both bounds narrow by that distance, then the range is halved. */
template <typename IdAt>
int64_t find_id(int64_t n, int64_t id, int64_t start, IdAt id_at) {
  int64_t lo = 0, hi = n - 1, probe = start;
  while (lo <= hi) {
    probe = probe < lo ? lo : probe > hi ? hi : probe;
    const int64_t found = id_at(probe);
    if (found == id) return probe;
    if (found < id) {
      lo = probe + 1;
      hi = std::min(hi, probe + (id - found));
    } else {
      hi = probe - 1;
      lo = std::max(lo, probe - (found - id));
    }
    probe = lo + (hi - lo) / 2;
  }
  return -1;
}

qen_cat_set *find_set(qen_cat_t *cat, int set_id) {
  if (set_id < 0) return nullptr;
  const int64_t n = static_cast<int64_t>(cat->sets.size());
  const int64_t i = find_id(n, set_id, set_id < n ? set_id : n / 2,
                            [cat](int64_t k) { return cat->sets[k].rec.set_id; });
  return i < 0 ? nullptr : &cat->sets[i];
}

const qen_cat_msg *find_msg(const qen_cat_set *set, int msg_id) {
  if (msg_id < 1) return nullptr;
  const int64_t n = set->rec.num_msgs;
  const int64_t i = find_id(n, msg_id, msg_id - 1 < n ? msg_id - 1 : n / 2,
                            [set](int64_t k) { return set->msgs[k].msg_id; });
  return i < 0 ? nullptr : &set->msgs[i];
}

/* The built-in UTF-8 handle, or a copy of it: the only handles of the UTF-8 type without a table. */
bool is_utf8_handle(const qen_cs_t *cs) { return cs->type == QEN_CS_UTF8 && cs->table == nullptr; }

bool is_path(const char *name) { return strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr; }

}  // namespace

qen_cat_t *qen_cat_open_path(const char *path, int flags) {
  if (qen_cat_t *cat = qen_cat_cache_use(path)) return cat;
  qen_cat_t *cat = qen_cat_load_file(path, flags);
  if (cat == nullptr) return nullptr;
  if (qen_cat_cache_add(path, cat) != 0) {
    qen_cat_free(cat);
    return nullptr;
  }
  return cat;
}

extern "C" qen_cat_t *qen_catopen(const char *name, int flags, const char *locale) {
  if (name == nullptr || *name == '\0') return nullptr;
  if (!is_path(name)) return qen_cat_search(name, flags, locale);
  struct stat st;
  return stat(name, &st) == 0 ? qen_cat_open_path(name, flags) : nullptr;
}

extern "C" const char *qen_catgets(qen_cat_t *cat, int set_id, int msg_id, const char *dflt, qen_cs_t *cs) {
  if (cat == nullptr) return dflt;
  qen_cat_set *set = find_set(cat, set_id);
  if (set == nullptr || (set->msgs == nullptr && qen_cat_load_set(cat, set) != 0)) return dflt;
  const qen_cat_msg *msg = find_msg(set, msg_id);
  if (msg == nullptr) return dflt;
  if (cs == nullptr) return msg->local;
  if (is_utf8_handle(cs)) return msg->text;
  char *scratch = msg->scratch;
  const char *converted = qen_u2s(cs, msg->text, &scratch);
  return converted != nullptr ? converted : dflt;
}

extern "C" int qen_catclose(qen_cat_t *cat) {
  return cat == nullptr ? -1 : qen_cat_cache_release(cat);
}

extern "C" int qen_catclose_fully(qen_cat_t *cat) {
  if (cat == nullptr || qen_cat_cache_remove(cat) != 0) return -1;
  qen_cat_free(cat);
  return 0;
}
