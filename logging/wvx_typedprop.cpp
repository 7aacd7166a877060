// wvx_typedprop.cpp - typed property values on string-to-string maps. Objects, events and
// configuration nodes store every property as text; these primitives write a typed value's text
// form and read it back:
//   bool   "true" when the byte is 1, else "false"; read "true"/"false" in any case
//   int    "%d"            long  "%lld" (all 64 bits)
//   float  "%f"            double "%f"
//   char   "%c"; read as the first byte (0 for an empty text)
// A read that finds nothing returns 0 (NULL for a string) and clears *found.
#include <stdlib.h>
#include <strings.h>

#include "wvx_containers.h"
#include "wvx_event.h"

namespace {

bool setFound(bool *found, bool value) {
  if (found != nullptr) *found = value;
  return value;
}

// The number's text through the toolkit's printf engine.
bool putNumber(WvxStringToStringMap *map, const char *key, const WvxParm &parm) {
  char *text = wvxParmToLocalStr(nullptr, &parm);
  bool ok = text != nullptr && wvxIntlStringToStringMapPut(map, key, text);
  PlkMemoryFree(text);
  return ok;
}

// Reads a floating value as a "%f" scan does: white space, then the longest number.
template <class T, class Conv>
T getFloating(WvxStringToStringMap *map, const char *key, bool *found, Conv conv) {
  char *text = WvxGetMapProp(map, key, nullptr);
  T value = 0;
  bool ok = false;
  if (text != nullptr) {
    char *end = text;
    T v = conv(text, &end);
    ok = end != text;
    if (ok) value = v;
  }
  PlkMemoryFree(text);
  setFound(found, ok);
  return value;
}

}  // namespace

bool WvxSetMapProp(WvxStringToStringMap *map, const char *key, const char *value) {
  return wvxIntlStringToStringMapPut(map, key, value);
}

bool WvxSetMapPropBool(WvxStringToStringMap *map, const char *key, unsigned char value) {
  return wvxIntlStringToStringMapPut(map, key, value == 1 ? "true" : "false");
}

bool WvxSetMapPropInt(WvxStringToStringMap *map, const char *key, int value) {
  WvxParm p{WVX_INT, {}};
  p.v.i = value;
  return putNumber(map, key, p);
}

bool WvxSetMapPropLong(WvxStringToStringMap *map, const char *key, int64_t value) {
  WvxParm p{WVX_LONG, {}};
  p.v.l = value;
  return putNumber(map, key, p);
}

bool WvxSetMapPropFloat(WvxStringToStringMap *map, const char *key, float value) {
  WvxParm p{WVX_FLOAT, {}};
  p.v.f = value;
  return putNumber(map, key, p);
}

bool WvxSetMapPropDouble(WvxStringToStringMap *map, const char *key, double value) {
  WvxParm p{WVX_DOUBLE, {}};
  p.v.d = value;
  return putNumber(map, key, p);
}

bool WvxSetMapPropChar(WvxStringToStringMap *map, const char *key, char value) {
  char text[2] = {value, '\0'};
  return wvxIntlStringToStringMapPut(map, key, text);
}

char *WvxGetMapProp(WvxStringToStringMap *map, const char *key, bool *found) {
  char *value = wvxIntlStringToStringMapGet(map, key);
  setFound(found, value != nullptr);
  return value;
}

unsigned char WvxGetMapPropBool(WvxStringToStringMap *map, const char *key, bool *found) {
  char *text = WvxGetMapProp(map, key, nullptr);
  int value = text == nullptr ? -1 : strcasecmp(text, "true") == 0 ? 1 : strcasecmp(text, "false") == 0 ? 0 : -1;
  PlkMemoryFree(text);
  return setFound(found, value >= 0) ? static_cast<unsigned char>(value) : 0;
}

int WvxGetMapPropInt(WvxStringToStringMap *map, const char *key, bool *found) {
  char *text = WvxGetMapProp(map, key, nullptr);
  int value = 0;
  bool ok = wvxScanInt(text, &value);
  PlkMemoryFree(text);
  return setFound(found, ok) ? value : 0;
}

int64_t WvxGetMapPropLong(WvxStringToStringMap *map, const char *key, bool *found) {
  char *text = WvxGetMapProp(map, key, nullptr);
  int64_t value = 0;
  bool ok = wvxScanLong(text, &value);
  PlkMemoryFree(text);
  return setFound(found, ok) ? value : 0;
}

float WvxGetMapPropFloat(WvxStringToStringMap *map, const char *key, bool *found) {
  return getFloating<float>(map, key, found, [](const char *s, char **end) { return strtof(s, end); });
}

double WvxGetMapPropDouble(WvxStringToStringMap *map, const char *key, bool *found) {
  return getFloating<double>(map, key, found, [](const char *s, char **end) { return strtod(s, end); });
}

// Present when the key is: the first byte of the text, 0 for an empty text.
char WvxGetMapPropChar(WvxStringToStringMap *map, const char *key, bool *found) {
  bool present = wvxIntlStringToStringMapHasKey(map, key);
  char *text = present ? wvxIntlStringToStringMapGet(map, key) : nullptr;
  char value = text != nullptr ? text[0] : 0;
  PlkMemoryFree(text);
  setFound(found, present);
  return value;
}
