// wvx_pattern.cpp - the wildcard match of message ids ('*' stands for any sequence of bytes,
// the empty one included; comparison is exact). The message-id filter uses it.
#include <string.h>

#include <string_view>
#include <vector>

#include "cm_utils.h"

bool WvxPatternMatch(const char *pattern, const char *text) {
  if (pattern == nullptr || text == nullptr) return false;
  std::string_view pat(pattern), txt(text);
  std::vector<std::string_view> runs;
  for (size_t start = 0; start <= pat.size();) {
    size_t star = pat.find('*', start);
    if (star == std::string_view::npos) star = pat.size();
    if (star > start) runs.push_back(pat.substr(start, star - start));
    start = star + 1;
  }
  if (runs.empty()) return true;  // empty pattern, or stars only
  bool leadingStar = pat.front() == '*';
  bool trailingStar = pat.back() == '*';
  if (!leadingStar && !trailingStar && runs.size() == 1) return txt == runs[0];

  size_t pos = 0, first = 0, last = runs.size();
  if (!leadingStar) {
    if (txt.substr(0, runs[0].size()) != runs[0]) return false;
    pos = runs[0].size();
    first = 1;
  }
  // Without a trailing star the last run must end the text, after what is already matched.
  if (!trailingStar && last > first) {
    std::string_view tail = runs[--last];
    if (txt.size() < pos + tail.size() || txt.substr(txt.size() - tail.size()) != tail) return false;
    txt = txt.substr(0, txt.size() - tail.size());
  }
  for (size_t i = first; i < last; ++i) {
    size_t at = txt.find(runs[i], pos);
    if (at == std::string_view::npos) return false;
    pos = at + runs[i].size();
  }
  return true;
}
