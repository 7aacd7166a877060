/*
 * The process-wide cache of open catalogues, keyed by the catalogue file's path.
 *
 * Catalogues stay open after qen_catclose so that the next message of the same family costs a lookup.
 * The cache starts with no slots, takes 10 at its first use and doubles only when every cached catalogue
 * is in use; otherwise a new catalogue takes an empty slot or evicts the least recently used catalogue
 * that is not in use. Uses are ordered by a tick that increases by one at each use.
 *
 * The cache owns its catalogues. It is unguarded: callers serialise all uses.
 */
#include "qen_cat_int.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kFirstSlots = 10;

struct Entry {
  std::string path;
  qen_cat_t *cat;
  uint64_t tick;
  bool in_use;
};

using Slots = std::vector<std::unique_ptr<Entry>>;

/* The slots (their number is the vector's size). Never destroyed: catalogues cached at exit stay
 * reachable, as they stay open for the whole process. */
Slots &g_slots = *new Slots;
uint64_t g_tick;

Entry *find_path(const char *path) {
  for (auto &e : g_slots)
    if (e && e->path == path) return e.get();
  return nullptr;
}

Entry *find_cat(const qen_cat_t *cat) {
  for (auto &e : g_slots)
    if (e && e->cat == cat) return e.get();
  return nullptr;
}

/* An empty slot, else the slot of the least recently used catalogue not in use (freed), else -1. */
ptrdiff_t free_slot() {
  ptrdiff_t victim = -1;
  for (size_t i = 0; i < g_slots.size(); ++i) {
    const Entry *e = g_slots[i].get();
    if (e == nullptr) return static_cast<ptrdiff_t>(i);
    if (!e->in_use && (victim < 0 || e->tick < g_slots[static_cast<size_t>(victim)]->tick))
      victim = static_cast<ptrdiff_t>(i);
  }
  if (victim >= 0) {
    qen_cat_free(g_slots[static_cast<size_t>(victim)]->cat);
    g_slots[static_cast<size_t>(victim)].reset();
  }
  return victim;
}

/* Grows the cache to 10 slots, or to twice its size; -1 when it cannot. */
ptrdiff_t grow() {
  const size_t old = g_slots.size();
  if (old > g_slots.max_size() / 2) return -1;
  g_slots.resize(old == 0 ? kFirstSlots : 2 * old);
  return static_cast<ptrdiff_t>(old);
}

int add(const char *path, qen_cat_t *cat) {
  auto entry = std::make_unique<Entry>(Entry{path, cat, 0, true});
  ptrdiff_t slot = free_slot();
  if (slot < 0) slot = grow();
  if (slot < 0) return -1;
  entry->tick = ++g_tick;
  g_slots[static_cast<size_t>(slot)] = std::move(entry);
  return 0;
}

}  // namespace

int qen_cat_cache_holds(const char *path) { return find_path(path) != nullptr; }

qen_cat_t *qen_cat_cache_use(const char *path) {
  Entry *e = find_path(path);
  if (e == nullptr) return nullptr;
  e->tick = ++g_tick;
  e->in_use = true;
  return e->cat;
}

int qen_cat_cache_add(const char *path, qen_cat_t *cat) {
  try {
    return add(path, cat);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

int qen_cat_cache_release(qen_cat_t *cat) {
  Entry *e = find_cat(cat);
  if (e == nullptr || !e->in_use) return -1;
  e->in_use = false;
  return 0;
}

int qen_cat_cache_remove(qen_cat_t *cat) {
  for (auto &e : g_slots) {
    if (e && e->cat == cat) {
      e.reset();
      return 0;
    }
  }
  return -1;
}
