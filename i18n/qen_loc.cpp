/*
 * Canonical locale names and canonical languages.
 *
 * The canonical locale name comes from a short alias table or from the first six characters of the
 * name; the canonical language maps the canonical locale name (at most five characters of it) to the
 * locale whose catalogues hold that language's messages. Character classes are ASCII only, so the result
 * does not depend on the process locale.
 */
#include "qen_loc.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

struct NamePair {
  const char *name;
  const char *canonical;
};

/* Exact, case-sensitive aliases of locale names. */
constexpr NamePair kLocaleAliases[] = {
    {"C", "C"},        {"american", "C"}, {"ar_AA", "ar"},    {"Ar_AA", "ar"},
    {"cz", "cs"},      {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"},
};

/* Canonical locale names (or their two-letter language) and the locale their messages are filed under. */
constexpr NamePair kLanguages[] = {
    {"C", "C"},         {"en", "C"}, {"fr", "fr_FR"},     {"ja", "ja_JP"},
    {"pt", "pt_BR"},    {"pt_BR", "pt_BR"}, {"zh", "zh_CN"}, {"zh_TW", "zh_TW"},
};

/* The canonical language is looked up from at most this many characters of the canonical locale name. */
constexpr size_t kLangKeyMax = 5;

template <size_t N>
const char *find_name(const NamePair (&table)[N], const std::string &name) {
  for (const NamePair &p : table)
    if (name == p.name) return p.canonical;
  return nullptr;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string canonical_loc(const char *name) {
  std::string s = name ? name : "";
  if (const char *alias = find_name(kLocaleAliases, s)) return alias;

  // Characters past the end of the name read as NUL, which is neither a letter nor a digit.
  auto at = [&s](size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (at(2) == '-') s[2] = '_';
  if (is_letter(at(0)) && is_letter(at(1)) && is_letter(at(2)) && is_letter(at(3)) && is_digit(at(4)))
    s = {s[0], s[1], '_', s[2], s[3]};  // enUS437 reads as en_US
  if (!is_letter(at(0)) || !is_letter(at(1))) return s;
  if (at(2) == '_' && is_letter(at(3)) && is_letter(at(4)) && !is_alnum(at(5)))
    return {to_lower(s[0]), to_lower(s[1]), '_', to_upper(s[3]), to_upper(s[4])};
  if (at(2) != '_' && !is_alnum(at(2))) return {to_lower(s[0]), to_lower(s[1])};
  return s;
}

std::string canonical_lang(const char *name) {
  std::string key = canonical_loc(name).substr(0, kLangKeyMax);
  if (const char *lang = find_name(kLanguages, key)) return lang;
  if (key.size() > 2 && key[2] == '_') {
    key.resize(2);
    if (const char *lang = find_name(kLanguages, key)) return lang;
  }
  return key;
}

void copy_cut(const std::string &s, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

/* Writes make() into buf, cut to size - 1 characters; when memory runs out the result is empty. */
template <typename Make>
void write_name(Make make, char *buf, size_t size) {
  try {
    copy_cut(make(), buf, size);
  } catch (const std::bad_alloc &) {
    copy_cut(std::string(), buf, size);
  }
}

}  // namespace

extern "C" int qen_canonical_loc(const char *name, char *buf, size_t size) {
  write_name([name] { return canonical_loc(name); }, buf, size);
  return 0;
}

extern "C" int qen_canonical_lang(const char *name, char *buf, size_t size) {
  write_name([name] { return canonical_lang(name); }, buf, size);
  return 0;
}

extern "C" char *qen_loc_new(const char *name) {
  char *loc = static_cast<char *>(malloc(QEN_LOC_NAME_MAX + 1));
  if (loc != nullptr) write_name([name] { return canonical_loc(name); }, loc, QEN_LOC_NAME_MAX + 1);
  return loc;
}

extern "C" int qen_loc_free(char *loc) {
  free(loc);
  return 0;
}

extern "C" int qen_os_lang_name(char *buf, size_t size) {
  const char *lang = getenv("LANG");
  copy_cut(lang != nullptr && *lang != '\0' ? lang : "C", buf, size);
  return 0;
}

extern "C" const char *qen_setlocale(int category, const char *name) {
  if (name == nullptr) return setlocale(category, nullptr);
  if (setlocale(category, name) != nullptr) return name;
  setlocale(category, "C");
  return "C";
}
