// wvx_level.cpp - parsing of level texts (the "level" property of loggers and level filters):
// a leading integer, else a keyword at the start of the text in any case.
#include <string.h>
#include <strings.h>

#include "cmlog.h"
#include "wvx_event.h"

namespace {

struct Keyword {
  const char *word;
  int level;
};

// Compared in this order; the first whose letters begin the text wins.
constexpr Keyword kKeywords[] = {
    {"FATAL", WVX_LEVEL_FATAL},         {"ERROR", WVX_LEVEL_ERROR},     {"WARN", WVX_LEVEL_WARN},
    {"INFO", WVX_LEVEL_INFO},           {"DEBUG_MIN", WVX_LEVEL_DEBUG_MIN}, {"MIN", WVX_LEVEL_DEBUG_MIN},
    {"DEBUG_MID", WVX_LEVEL_DEBUG_MID}, {"MID", WVX_LEVEL_DEBUG_MID},   {"DEBUG_MAX", WVX_LEVEL_DEBUG_MAX},
    {"MAX", WVX_LEVEL_DEBUG_MAX},       {"ALL", WVX_LEVEL_ALL},         {"OFF", WVX_LEVEL_OFF},
};

}  // namespace

int WvxGetLevelFromString(const char *text) {
  if (text == nullptr) return WVX_LEVEL_NONE;
  int level;
  if (wvxScanInt(text, &level)) return level;
  for (const Keyword &k : kKeywords)
    if (strncasecmp(text, k.word, strlen(k.word)) == 0) return k.level;
  return WVX_LEVEL_NONE;
}
