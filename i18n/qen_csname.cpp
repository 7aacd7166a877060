/*
 * qen_csname.cpp - normalisation of code-set names.
 *
 * Names arrive in many spellings (utf-8, ISO-8859-1, QRX-1047); table files are named by the
 * normalised form (UTF8, ISO88591, 1047). The names "OS", "DOS" and "WIN" stand for the code set of
 * the process locale, which the library takes from the environment with setlocale on first use.
 */
#include <langinfo.h>
#include <locale.h>
#include <string.h>

#include <string>

#include "qen_int.h"

namespace qen {

// ASCII only: the result must not depend on the locale that setlocale just installed.
static std::string upper(const char *s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

static bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool normalize_name(const char *name, char *buf, size_t size) {
  if (size == 0) return false;
  std::string n = upper(name ? name : "");
  if (n == "DOS" || n == "WIN" || n == "OS") {
    setlocale(LC_ALL, "");  // the process takes its locale from the environment (a lasting effect)
    const char *cs = nl_langinfo(CODESET);
    n = upper(cs && *cs ? cs : "ISO88591");
  }
  size_t from = n.compare(0, 3, "QRX") == 0 ? 3 : 0;
  size_t len = 0;
  bool fits = true;
  for (size_t i = from; i < n.size(); i++) {
    if (!is_alnum(n[i])) continue;
    if (len + 1 >= size) {
      fits = false;
      break;
    }
    buf[len++] = n[i];
  }
  buf[len] = '\0';
  return fits;
}

}  // namespace qen

int qen_os_cs_name(char *buf, size_t size) {
  qen::normalize_name("OS", buf, size);
  return 0;
}
