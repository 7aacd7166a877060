// wvx_pd_logger.cpp - the problem-data logger: stamps every event with its configured fields
// ("component" carries the programs' message id, "server" their trace tag), the process id and
// the thread id, caches the event's message id, and dispatches it like the basic logger.
#include "wvx_filters.h"
#include "wvx_formatters.h"

// The problem-data logger keeps one owned string per entry of this array of field names, using the
// same index. FAllocVars fills the defaults and takes a reference on a shared XML formatter.
// FCfgChange replaces a field whose name matches the key, and passes any other key to the basic
// logger. FLog copies the set fields, the process id and the thread id onto the event, caches its
// message id through the formatter, then dispatches it. FFreeVars frees the fields and releases
// the formatter.
const char *const WVX_PD_FIELD_NAMES[WVX_PD_FIELDS] = {"organization", "product",      "component",      "client",
                                                       "server",       "serverFormat", "productInstance"};

namespace {

// Indices 4 and 5 are "server" and "serverFormat" in the names array.
enum { kServerField = 4, kServerFormatField = 5, kHostNameSize = 256 };

WvxPDLoggerVars *varsOf(WvxObject logger) {
  return wvxIntlObjType(logger) == WVX_TYPE_LOGGER ? static_cast<WvxPDLoggerVars *>(logger->vars) : nullptr;
}

}  // namespace

void *WvxPDLoggerFAllocVars(void) {
  auto *v = static_cast<WvxPDLoggerVars *>(PlkMemoryCalloc(1, sizeof(WvxPDLoggerVars)));
  if (v == nullptr) return nullptr;
  v->fields[kServerFormatField] = PlkStringDup("IP");
  char host[kHostNameSize] = "";
  // When the host name cannot be read, "server" stays NULL, so FLog stamps no server unless one is
  // configured.
  if (CxStatusIsSuccess(CxSystemGetFQHostname(host, sizeof host)))
    v->fields[kServerField] = PlkStringDup(host);
  else
    wvxMessage(WVX_LEVEL_WARN, WVX_MSG_NO_HOSTNAME, WVX_STRING, "wvx_pdlogger", WVX_END);
  // The lookup adds a reference for these vars, which FFreeVars releases.
  v->formatter = wvxIntlGetObject("sarvik.pdMsgIdFormatter", "wvx_xmlformatter");
  return v;
}

void WvxPDLoggerFFreeVars(void *vars) {
  auto *v = static_cast<WvxPDLoggerVars *>(vars);
  if (v == nullptr) return;
  for (char *field : v->fields) PlkMemoryFree(field);
  wvxIntlReleaseObject(v->formatter);
  PlkMemoryFree(v);
}

void WvxPDLoggerFCfgChange(WvxObject logger, const char *key) {
  WvxPDLoggerVars *v = varsOf(logger);
  if (v == nullptr || key == nullptr) return;
  for (int i = 0; i < WVX_PD_FIELDS; ++i) {
    if (PlkStringCmp(key, WVX_PD_FIELD_NAMES[i]) == 0) {
      PlkMemoryFree(v->fields[i]);
      // The property is returned as a new copy or NULL; a NULL field is skipped in FLog.
      v->fields[i] = wvxIntlGetObjProp(logger, key, nullptr);
      return;
    }
  }
  WvxBasicLoggerFCfgChange(logger, key);
}

void WvxPDLoggerFLog(WvxObject logger, WvxEvent *event) {
  WvxPDLoggerVars *v = varsOf(logger);
  if (v == nullptr || event == nullptr) return;
  for (int i = 0; i < WVX_PD_FIELDS; ++i)
    if (v->fields[i] != nullptr) WvxSetEventProp(event, WVX_PD_FIELD_NAMES[i], v->fields[i]);
  WvxSetEventPropLong(event, "processId", CxProcessGetCurrentID());
  WvxSetEventPropLong(event, "threadId", static_cast<int32_t>(CxThreadGetCurrentID()));
  wvxPDXMLFormatterCacheMessageID(v->formatter, event);
  // Stamping comes first so that every listener reached by dispatch sees the fields.
  WvxBasicObjectFLog(logger, event);
}
