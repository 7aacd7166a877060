/*
 * The catalogue search path: which locale a catalogue is looked up for, the candidate locale names tried
 * for it, and the expansion of the NLSPATH elements into file paths.
 *
 * Elements are tried in order and, within one element, the candidates in order: the canonical locale
 * name, its two-letter language, the canonical language and "C". The first expanded path that is cached
 * or exists and loads wins; a path that exists but does not load lets the search go on.
 */
#include "qen_cat_int.h"
#include "qen_loc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kLocaleMax = 31;     // longest locale name kept from the caller or the environment
constexpr size_t kPathMax = 1024;     // room for an expanded path, its NUL included
constexpr const char *kDefaultPath = "%N.cat";

/* The locale of the lookup: the given one, else with QEN_CAT_ENV_LOCALE the value of LC_ALL or
 * LC_MESSAGES (set but empty counts), else LANG or "C". */
std::string lookup_locale(int flags, const char *locale) {
  std::string loc;
  const char *env = nullptr;
  if (locale != nullptr) {
    loc = locale;
  } else if ((flags & QEN_CAT_ENV_LOCALE) && ((env = getenv("LC_ALL")) || (env = getenv("LC_MESSAGES")))) {
    loc = env;
  } else {
    char lang[kLocaleMax + 1];
    qen_os_lang_name(lang, sizeof lang);
    loc = lang;
  }
  return loc.substr(0, kLocaleMax);
}

/* The candidate locale names, in the order they are tried; the flags drop the optional ones. */
std::vector<std::string> candidates(int flags, const std::string &loc) {
  char canon[kLocaleMax + 1], lang[kLocaleMax + 1];
  qen_canonical_loc(loc.c_str(), canon, sizeof canon);
  qen_canonical_lang(loc.c_str(), lang, sizeof lang);
  std::vector<std::string> out{canon};
  if (!(flags & QEN_CAT_NO_LANG2) && strlen(canon) >= 3) out.emplace_back(canon, 2);
  if (!(flags & QEN_CAT_NO_CANLANG) && strcmp(lang, canon) != 0) out.emplace_back(lang);
  if (!(flags & QEN_CAT_NO_C)) out.emplace_back("C");
  return out;
}

/* Cuts the search path into elements at every ";" and every ":" except a ":" that is the second
 * character of its element (a drive letter). */
std::vector<std::string> path_elements(const std::string &search) {
  std::vector<std::string> out;
  std::string elem;
  for (char c : search + ":") {
    if (c == ';' || (c == ':' && elem.size() != 1)) {
      out.push_back(elem);
      elem.clear();
    } else {
      elem += c;
    }
  }
  if (!elem.empty()) out.push_back(elem);
  return out;
}

/* The language, territory and code set of a candidate ("ll_TT.codeset"). */
std::string_view language_of(std::string_view c) {
  size_t end = c.find('_');
  return c.substr(0, end != std::string_view::npos ? end : c.find('.'));
}

std::string_view territory_of(std::string_view c) {
  size_t us = c.find('_');
  if (us == std::string_view::npos) return {};
  std::string_view rest = c.substr(us + 1);
  return rest.substr(0, rest.find('.'));
}

std::string_view codeset_of(std::string_view c) {
  size_t dot = c.find('.');
  return dot == std::string_view::npos ? std::string_view() : c.substr(dot + 1);
}

/* Expands one element for the catalogue name and a candidate; false when the path does not fit. */
bool expand(const std::string &elem, const char *name, const std::string &cand, std::string *path) {
  path->clear();
  for (size_t i = 0; i < elem.size(); ++i) {
    char next = i + 1 < elem.size() ? elem[i + 1] : '\0';
    std::string_view part;
    switch (elem[i] == '%' ? next : '\0') {
      case 'N': part = name; break;
      case 'L': part = cand; break;
      case 'l': part = language_of(cand); break;
      case 't': part = territory_of(cand); break;
      case 'c': part = codeset_of(cand); break;
      default: *path += elem[i]; continue;
    }
    *path += part;
    ++i;
  }
  return path->size() < kPathMax;
}

bool is_hit(const std::string &path) {
  struct stat st;
  return qen_cat_cache_holds(path.c_str()) || stat(path.c_str(), &st) == 0;
}

qen_cat_t *search(const char *name, int flags, const char *locale) {
  const char *nlspath = getenv("NLSPATH");
  const std::vector<std::string> cands = candidates(flags, lookup_locale(flags, locale));
  std::string path;
  for (const std::string &elem : path_elements(nlspath && *nlspath ? nlspath : kDefaultPath)) {
    for (const std::string &cand : cands) {
      if (!expand(elem, name, cand, &path) || !is_hit(path)) continue;
      if (qen_cat_t *cat = qen_cat_open_path(path.c_str(), flags)) return cat;
    }
  }
  return nullptr;
}

}  // namespace

qen_cat_t *qen_cat_search(const char *name, int flags, const char *locale) {
  try {
    return search(name, flags, locale);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
