// wvx_basic_formatter.cpp - the basic formatter: one text line per event, the date text that all
// formatters share, and the formatter properties "separator", "dateTimeFormat" and "locale".
//
// The basic line is the date, then each problem-data field the event has, each followed by the
// separator (one blank unless set), then the bound message and a newline.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qen_conv.h"
#include "qen_loc.h"
#include "wvx_formatters.h"

namespace {

// The separator after each field of the basic line.
const char *separatorOf(WvxObject formatter) {
  return formatter->w1.separator != nullptr ? formatter->w1.separator : " ";
}

// Appends the event property followed by the separator, when the event has it.
void addField(WvxText &line, const WvxEvent *event, const char *key, const char *sep) {
  if (char *value = wvxEventProp(event, key)) {
    line.add(value).add(sep);
    PlkMemoryFree(value);
  }
}

// Writes value (0 <= value < 10^width) as exactly width decimal digits; returns the end.
char *putDigits(char *out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// Replaces a formatter word with a copy of the property's value (NULL when absent).
void setWord(WvxObject formatter, const char *key, char **word) {
  PlkMemoryFree(*word);
  *word = wvxIntlGetObjProp(formatter, key, nullptr);
}

}  // namespace

char *wvxEventProp(const WvxEvent *event, const char *key) {
  bool found = false;
  char *value = WvxGetEventProp(event, key, &found);
  if (!found) {
    PlkMemoryFree(value);
    return nullptr;
  }
  return value;
}

const char *wvxLevelName(int level) {
  switch (level) {
    case WVX_LEVEL_DEBUG_MAX:
      return "MAX";
    case WVX_LEVEL_DEBUG_MID:
      return "MID";
    case WVX_LEVEL_DEBUG_MIN:
      return "MIN";
    case WVX_LEVEL_INFO:
      return "INFO";
    case WVX_LEVEL_WARN:
      return "WARN";
    case WVX_LEVEL_ERROR:
    case WVX_LEVEL_FATAL:
      return "ERROR";
    default:
      return "OTHER";
  }
}

WvxText &WvxText::addEscaped(const char *text) {
  for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        add("&amp;");
        break;
      case '<':
        add("&lt;");
        break;
      case '>':
        add("&gt;");
        break;
      case '"':
        add("&quot;");
        break;
      default:
        add(*p);
    }
  }
  return *this;
}

WvxText &WvxText::addCData(const char *text) {
  add("<![CDATA[");
  for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
    if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
      add("]]]]><![CDATA[>");  // the marker's "]]" ends one section, its ">" starts the next
      p += 2;
    } else {
      add(*p);
    }
  }
  return add("]]>");
}

char *WvxBasicFormatterFormatDate(WvxObject formatter, int64_t millis) {
  time_t seconds = static_cast<time_t>(millis / 1000);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return nullptr;
  char text[128];
  if (formatter != nullptr && formatter->w2.dateFormat != nullptr) {
    // A custom format carries no milliseconds and no offset; it is made in the default code set.
    // strftime gives 0 both for a text that does not fit and for an empty one (an empty format): a
    // leading mark, taken off again, tells an empty date from a failed one.
    const char *format = formatter->w2.dateFormat;
    size_t length = strlen(format);
    char *marked = static_cast<char *>(PlkMemoryMalloc(length + 2));
    if (marked == nullptr) return nullptr;
    marked[0] = '|';
    memcpy(marked + 1, format, length + 1);
    size_t n = qen_strftime(nullptr, text, sizeof text, marked, &local);
    PlkMemoryFree(marked);
    char utf8[sizeof text];
    if (n == 0 || qen_to_utf8(nullptr, text + 1, -1, utf8, sizeof utf8) <= 0) return nullptr;
    return PlkStringDup(utf8);
  }
  long offset = local.tm_gmtoff;
  long absOffset = offset < 0 ? -offset : offset;
  int year = local.tm_year + 1900;
  if (year < 1000 || year > 9999 || millis < 0 || absOffset >= 100 * 3600) {
    size_t n = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d%c%02ld:%02ld", static_cast<int>(millis % 1000),
                  offset < 0 ? '-' : '+', absOffset / 3600, absOffset / 60 % 60);
    return PlkStringDup(text);
  }
  // The usual date, "YYYY-MM-DD hh:mm:ss.mmm+hh:mm", is written digit by digit: this runs for every
  // record, and strftime and snprintf cost more than the rest of the record's formatting.
  char *p = text;
  p = putDigits(p, year, 4);
  *p++ = '-';
  p = putDigits(p, local.tm_mon + 1, 2);
  *p++ = '-';
  p = putDigits(p, local.tm_mday, 2);
  *p++ = ' ';
  p = putDigits(p, local.tm_hour, 2);
  *p++ = ':';
  p = putDigits(p, local.tm_min, 2);
  *p++ = ':';
  p = putDigits(p, local.tm_sec, 2);
  *p++ = '.';
  p = putDigits(p, static_cast<int>(millis % 1000), 3);
  *p++ = offset < 0 ? '-' : '+';
  p = putDigits(p, static_cast<int>(absOffset / 3600), 2);
  *p++ = ':';
  p = putDigits(p, static_cast<int>(absOffset / 60 % 60), 2);
  *p = '\0';
  return PlkStringDup(text);
}

char *WvxBasicFormatterFFormat(WvxObject formatter, WvxEvent *event) {
  if (wvxIntlObjType(formatter) != WVX_TYPE_FORMATTER || formatter->cls->ops.formatter.fBindMsg == nullptr ||
      event == nullptr)
    return nullptr;
  const char *sep = separatorOf(formatter);
  WvxText line;
  char *date = WvxBasicFormatterFormatDate(formatter, WvxGetEventTime(event));
  line.add(date).add(sep);
  PlkMemoryFree(date);
  addField(line, event, "wvx_prop_srcfile", sep);
  addField(line, event, "wvx_prop_srcfunction", sep);
  bool hasLine = false;
  int lineNo = WvxGetEventPropInt(event, "wvx_prop_srcline", &hasLine);
  if (hasLine) line.addInt(lineNo).add(sep);
  static const char *const kProblemData[] = {"organization", "product", "component", "client", "server"};
  for (const char *key : kProblemData) addField(line, event, key, sep);
  if (formatter->locale != nullptr) wvxSetEventLocale(event, formatter->locale);
  char *message = WvxBindEventMsg(event, formatter->cls->ops.formatter.fBindMsg);
  line.add(message).add('\n');
  PlkMemoryFree(message);
  return line.take();
}

char *WvxBasicFormatterFGetHeader(WvxObject) { return nullptr; }

char *WvxBasicFormatterFGetTrailer(WvxObject) { return nullptr; }

void WvxBasicFormatterFCfgChange(WvxObject formatter, const char *key) {
  if (wvxIntlObjType(formatter) != WVX_TYPE_FORMATTER || key == nullptr) return;
  if (PlkStringCmp(key, "separator") == 0) {
    setWord(formatter, key, &formatter->w1.separator);
  } else if (PlkStringCmp(key, "dateTimeFormat") == 0) {
    setWord(formatter, key, &formatter->w2.dateFormat);
  } else if (PlkStringCmp(key, "locale") == 0) {
    char *value = wvxIntlGetObjProp(formatter, key, nullptr);
    qen_loc_free(formatter->locale);
    formatter->locale = value != nullptr ? qen_loc_new(value) : nullptr;
    PlkMemoryFree(value);
  } else {
    WvxBasicObjectFCfgChange(formatter, key);
  }
}
