/*
 * qen_init.cpp - start and end of the library, its default code sets and its environment strings.
 *
 * qen_init opens the default code set named by QEN_CODESET (else the locale's, "OS") and the
 * OS-locale code set; without tables both stay the pass-through handle and the library works on in
 * pass-through mode. The NLSPATH and QENDIR strings that the library puts into the environment are
 * owned here and released at qen_uninit after the variables are removed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qen_int.h"

namespace qen {

static bool g_initialised = false;
static char *g_env_nlspath = nullptr;  // "NLSPATH=..." given to putenv
static char *g_env_dir = nullptr;      // "QENDIR=..." given to putenv

qen_cs_t *resolve(qen_cs_t *cs) {
  if (cs) return cs;
  if (!g_initialised) qen_init();
  return g_def_cs;
}

qen_cs_t *oslocale_cs() {
  if (!g_initialised) qen_init();
  return g_oslocale_cs;
}

// Opens `name` normalised, else `fallback`; NULL when neither has a table.
static qen_cs_t *open_with_fallback(const char *name, const char *fallback) {
  char norm[128];
  qen_cs_t *cs = normalize_name(name, norm, sizeof norm) ? qen_cs_new(norm) : nullptr;
  return cs ? cs : qen_cs_new(fallback);
}

// Replaces the environment variable `var` by "var=" a b c, in a string the library owns.
static int put_owned(char **owned, const char *var, const char *a, const char *b = "", const char *c = "") {
  size_t len = strlen(var) + strlen(a) + strlen(b) + strlen(c) + 2;
  char *s = static_cast<char *>(malloc(len));
  if (!s) return -1;
  snprintf(s, len, "%s=%s%s%s", var, a, b, c);
  if (putenv(s) != 0) {
    free(s);
    return -1;
  }
  free(*owned);
  *owned = s;
  return 0;
}

static void release_owned(char **owned, const char *var) {
  if (!*owned) return;
  unsetenv(var);  // the environment must not refer to the string once it is freed
  free(*owned);
  *owned = nullptr;
}

}  // namespace qen

using namespace qen;

int qen_init(void) {
  if (g_initialised) return 0;
  g_initialised = true;
  const char *env = getenv("QEN_CODESET");
  qen_cs_t *def = open_with_fallback(env && *env ? env : "OS", "DEFAULT");
  if (def) g_def_cs = def;
  qen_cs_t *os = open_with_fallback("OS", "OSDEFAULT");
  if (os) g_oslocale_cs = os;
  return 0;
}

int qen_uninit(void) {
  if (!g_initialised) return 0;
  g_initialised = false;
  qen_cs_free(g_def_cs);
  qen_cs_free(g_oslocale_cs);
  g_def_cs = &g_os_cs;  // also when a default was a built-in handle, which qen_cs_free ignores
  g_oslocale_cs = &g_os_cs;
  release_owned(&g_env_nlspath, "NLSPATH");
  release_owned(&g_env_dir, "QENDIR");
  return 0;
}

const char *qen_get_dir(void) {
  const char *v = getenv("QENDIR");
  return v ? v : "";
}

const char *qen_get_nlspath(void) {
  const char *v = getenv("NLSPATH");
  return v ? v : "";
}

int qen_set_dir(const char *dir) { return put_owned(&g_env_dir, "QENDIR", dir ? dir : ""); }

int qen_set_nlspath(const char *path) { return put_owned(&g_env_nlspath, "NLSPATH", path ? path : ""); }

int qen_prepend_nlspath(const char *path) {
  // The previous value is copied first: it may live in the string that put_owned frees.
  char *previous = strdup(qen_get_nlspath());
  if (!previous) return -1;
  int rc = put_owned(&g_env_nlspath, "NLSPATH", path ? path : "", ":", previous);
  free(previous);
  return rc;
}
