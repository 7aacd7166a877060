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

// Reads a text with `read`, freeing it; 0 and not found when absent or unreadable.
template <class T, class Read>
T getTyped(WvxStringToStringMap *map, const char *key, bool *found, Read read) {
  char *text = WvxGetMapProp(map, key, nullptr);
  T value = 0;
  bool ok = text != nullptr && read(text, &value);
  PlkMemoryFree(text);
  return setFound(found, ok) ? value : 0;
}

}  // namespace

bool wvxTextToBool(const char *text, unsigned char *value) {
  if (text == nullptr) return false;
  if (strcasecmp(text, "true") == 0) *value = 1;
  else if (strcasecmp(text, "false") == 0) *value = 0;
  else return false;
  return true;
}

bool wvxTextToFloat(const char *text, float *value) {
  if (text == nullptr) return false;
  char *end = nullptr;
  float v = strtof(text, &end);
  if (end == text) return false;
  *value = v;
  return true;
}

bool wvxTextToDouble(const char *text, double *value) {
  if (text == nullptr) return false;
  char *end = nullptr;
  double v = strtod(text, &end);
  if (end == text) return false;
  *value = v;
  return true;
}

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
  return getTyped<unsigned char>(map, key, found, wvxTextToBool);
}

int WvxGetMapPropInt(WvxStringToStringMap *map, const char *key, bool *found) {
  return getTyped<int>(map, key, found, wvxScanInt);
}

int64_t WvxGetMapPropLong(WvxStringToStringMap *map, const char *key, bool *found) {
  return getTyped<int64_t>(map, key, found, wvxScanLong);
}

float WvxGetMapPropFloat(WvxStringToStringMap *map, const char *key, bool *found) {
  return getTyped<float>(map, key, found, wvxTextToFloat);
}

double WvxGetMapPropDouble(WvxStringToStringMap *map, const char *key, bool *found) {
  return getTyped<double>(map, key, found, wvxTextToDouble);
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
