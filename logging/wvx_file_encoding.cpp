// wvx_file_encoding.cpp - the output code set of the file handlers ("fileEncoding"): texts are
// made in UTF-8 and converted just before they are written. Without a code set they are written
// unchanged.
#include "qen_conv.h"
#include "wvx_handlers.h"

void wvxFileHandlerFreeEncoding(WvxFileHandlerVars *vars) {
  qen_cs_free(static_cast<qen_cs_t *>(vars->encoding));
  vars->encoding = nullptr;
}

void wvxFileHandlerSetEncoding(WvxObject handler, WvxFileHandlerVars *vars) {
  wvxFileHandlerFreeEncoding(vars);
  char *name = wvxIntlGetObjProp(handler, "fileEncoding", nullptr);
  if (name == nullptr) return;
  vars->encoding = qen_cs_new(name);
  if (vars->encoding == nullptr && vars->logInternalErrs)
    wvxMessage(WVX_LEVEL_WARN, WVX_MSG_NO_CODESET, WVX_STRING, name, WVX_END);
  PlkMemoryFree(name);
}

char *wvxFileHandlerEncode(WvxFileHandlerVars *vars, char *text) {
  if (text == nullptr || vars->encoding == nullptr) return text;
  int written = 0;
  char *converted = qen_fromu_alloc(static_cast<qen_cs_t *>(vars->encoding), text, -1, &written);
  if (converted == nullptr) return text;  // the text stays in UTF-8 rather than being lost
  char *result = PlkStringDup(converted);
  qen_free(converted);
  if (result == nullptr) return text;
  PlkMemoryFree(text);
  return result;
}
