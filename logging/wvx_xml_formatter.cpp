// wvx_xml_formatter.cpp - the XML formatter: one Message or Trace record per event, with the
// problem-data fields, the event's own properties, the source and the message's translation data.
//
// Values are escaped and CDATA sections split at "]]>", so that text from a client can neither
// break a record nor forge one. Elements inside a record start with one blank and end with a
// newline. The "single" product elements are written once ahead of the first record after each
// opening of the output (the handler asks for the header then).
#include "wvx_formatters.h"

namespace {

// Event properties that records show in their own elements rather than under LogAttribs.
const char *const kOwnElements[] = {
    "threadId", "correlationId", "client",  "wvx_prop_srcfile", "wvx_prop_srcline", "wvx_prop_srcfunction",
    "server",   "serverFormat",  "product", "component",        "productInstance",  "processId"};

// Returns null for any object that is not a formatter, and every entry point below then does
// nothing.
WvxPDXMLFormatterVars *varsOf(WvxObject formatter) {
  return wvxIntlObjType(formatter) == WVX_TYPE_FORMATTER ? static_cast<WvxPDXMLFormatterVars *>(formatter->vars)
                                                         : nullptr;
}

// " <Name>value</Name>" and a newline, when the event has the property.
void addElement(WvxText &rec, const WvxEvent *event, const char *name, const char *key) {
  char *value = wvxEventProp(event, key);
  if (value == nullptr) return;
  // The element name is written as given; only the value is escaped.
  rec.add(" <").add(name).add('>').addEscaped(value).add("</").add(name).add(">\n");
  PlkMemoryFree(value);
}

void addServer(WvxText &rec, const WvxEvent *event) {
  char *server = wvxEventProp(event, "server");
  if (server == nullptr) return;
  char *format = wvxEventProp(event, "serverFormat");
  // The Format attribute comes from serverFormat. Without a server property the whole Server
  // element is skipped, whatever its format.
  rec.add(" <Server Format=\"").addEscaped(format).add("\">").addEscaped(server).add("</Server>\n");
  PlkMemoryFree(format);
  PlkMemoryFree(server);
}

// The product elements whose single flag is `single`.
void addProductInfo(WvxText &rec, const WvxEvent *event, const WvxPDXMLFormatterVars *v, bool single) {
  // Called twice per opening of the output: with true only on the first record, with false on
  // every record, so each element is written in exactly one of the two passes. With singleServer
  // set, Server appears once ahead of the first record; unset, it appears inside each record. Any
  // nonzero flag counts as set.
  if (static_cast<bool>(v->singleServer) == single) addServer(rec, event);
  if (static_cast<bool>(v->singleProduct) == single) addElement(rec, event, "ProductId", "product");
  if (static_cast<bool>(v->singleComponent) == single) addElement(rec, event, "Component", "component");
  if (static_cast<bool>(v->singleProductId) == single) addElement(rec, event, "ProductInstance", "productInstance");
}

bool isOwnElement(const char *key) {
  // A linear search over the twelve keys; a match keeps the property out of LogAttribs.
  for (const char *own : kOwnElements)
    if (PlkStringCmp(key, own) == 0) return true;
  return false;
}

void addLogAttribs(WvxText &rec, const WvxEvent *event) {
  // LogAttribs opens at the first property that has no element of its own. An event whose
  // properties are all in the list gets no LogAttribs element, and all pairs share one line.
  bool opened = false;
  for (WvxIterator it = wvxIntlStringToStringMapIterator(event->props); it != nullptr;
       it = wvxIntlStringToStringMapIterNext(it)) {
    if (isOwnElement(it->key)) continue;
    if (!opened) rec.add(" <LogAttribs>");
    opened = true;
    rec.add("<Key>")
        .addEscaped(it->key)
        .add("</Key><Value>")
        .addEscaped(static_cast<const char *>(it->elem))
        .add("</Value>");
  }
  if (opened) rec.add("</LogAttribs>\n");
}

// Source with file, function and line as the event has them; false when it has no source file.
bool addSource(WvxText &rec, const WvxEvent *event) {
  char *file = wvxEventProp(event, "wvx_prop_srcfile");
  // Nothing is written without a file name, even when a function or line exists; the caller
  // decides what stands in its place.
  if (file == nullptr) return false;
  rec.add(" <Source FileName=\"").addEscaped(file).add('"');
  if (char *function = wvxEventProp(event, "wvx_prop_srcfunction")) {
    rec.add(" Method=\"").addEscaped(function).add('"');
    PlkMemoryFree(function);
  }
  bool hasLine = false;
  int line = WvxGetEventPropInt(event, "wvx_prop_srcline", &hasLine);
  if (hasLine) rec.add(" Line=\"").addInt(line).add('"');
  rec.add("/>\n");
  PlkMemoryFree(file);
  return true;
}

void addTranslationInfo(WvxText &rec, const WvxEvent *event) {
  const WvxI18Msg *msg = event->msg;
  if (msg == nullptr) return;
  // Written only for events with translation data. The parameters follow in their list order, each
  // turned into UTF-8 text.
  rec.add(" <TranslationInfo Type=\"XPG4\" Catalog=\"").addEscaped(msg->catalogue).add("\" MsgKey=\"");
  rec.addInt(msg->key).add("\" SetId=\"").addInt(msg->set).add("\">");
  for (WvxIterator it = wvxIntlParmListIterator(msg->parms); it != nullptr; it = wvxIntlParmListIterNext(it)) {
    char *text = wvxParmToUTF8Str(nullptr, static_cast<const WvxParm *>(it->elem));
    rec.add("<Param>").addCData(text).add("</Param>");
    PlkMemoryFree(text);
  }
  rec.add("</TranslationInfo>\n");
}

// A 64-bit id property narrowed to 32 bits with its sign.
bool idProp(const WvxEvent *event, const char *key, int32_t *id) {
  bool found = false;
  int64_t value = WvxGetEventPropLong(event, key, &found);
  *id = static_cast<int32_t>(value);
  return found;
}

void addThreadAndProcess(WvxText &rec, const WvxEvent *event) {
  int32_t id;
  if (idProp(event, "threadId", &id))
    rec.add(" <Thread>").addUInt64(static_cast<uint64_t>(static_cast<int64_t>(id))).add("</Thread>\n");
  if (idProp(event, "processId", &id)) rec.add(" <Process>").addInt64(id).add("</Process>\n");
}

void addOpening(WvxText &rec, WvxEvent *event, bool asMessage, const char *text) {
  int level = WvxGetEventLevel(event);
  if (asMessage) {
    char *id = wvxEventMessageId(event, text);
    // A missing or empty id prints None. The id is derived from the bound text, which is why the
    // text is bound before this call.
    rec.add("<Message Id=\"").addEscaped(id != nullptr && *id != '\0' ? id : "None").add('"');
    PlkMemoryFree(id);
    // The Severity and Level attributes are left out for WVX_LEVEL_NONE.
    if (level != WVX_LEVEL_NONE) rec.add(" Severity=\"").add(wvxLevelName(level)).add('"');
  } else {
    rec.add("<Trace");
    if (level != WVX_LEVEL_NONE) rec.add(" Level=\"").add(wvxLevelName(level)).add('"');
  }
  rec.add(">\n");
}

void addTime(WvxText &rec, WvxObject formatter, const WvxEvent *event) {
  int64_t millis = WvxGetEventTime(event);
  char *date = WvxBasicFormatterFormatDate(formatter, millis);
  // A missing date is reported as out of memory.
  if (date == nullptr) wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_OUT_OF_MEMORY, WVX_END);
  // Millis carries the raw event time; the element text carries the formatter's rendering of it.
  rec.add(" <Time Millis=\"").addInt64(millis).add("\">").addEscaped(date).add("</Time>\n");
  PlkMemoryFree(date);
}

bool flag(WvxObject formatter, const char *key) {
  bool found = false;
  // True only when the property is present and reads as true in any case; a missing property or
  // any other text gives false.
  return WvxGetMapPropBool(formatter->props, key, &found) == 1 && found;
}

}  // namespace

void *WvxPDXMLFormatterFAllocVars(void) {
  auto *v = static_cast<WvxPDXMLFormatterVars *>(PlkMemoryCalloc(1, sizeof(WvxPDXMLFormatterVars)));
  // Calloc leaves every flag off. firstRecord starts at 1 so the single elements are written even
  // if the header is never asked for.
  if (v != nullptr) v->firstRecord = 1;
  return v;
}

void WvxPDXMLFormatterFFreeVars(void *vars) { PlkMemoryFree(vars); }

void WvxPDXMLFormatterFCfgChange(WvxObject formatter, const char *key) {
  WvxPDXMLFormatterVars *v = varsOf(formatter);
  if (v == nullptr || key == nullptr) return;
  struct {
    const char *key;
    unsigned char *flag;
  } const flags[] = {{"singleComponent", &v->singleComponent}, {"singleProduct", &v->singleProduct},
                     {"singleProductId", &v->singleProductId}, {"singleServer", &v->singleServer},
                     {"forceAsMessage", &v->forceAsMessage},   {"forceAsTrace", &v->forceAsTrace}};
  // A matching key refreshes only its own flag and returns here, so the basic formatter never sees
  // these six keys; every other key goes to it.
  for (const auto &f : flags) {
    if (PlkStringCmp(key, f.key) == 0) {
      *f.flag = flag(formatter, key);
      return;
    }
  }
  WvxBasicFormatterFCfgChange(formatter, key);
}

char *WvxPDXMLFormatterFGetHeader(WvxObject formatter) {
  // Rearms the single elements for the next record; no header text is produced.
  if (WvxPDXMLFormatterVars *v = varsOf(formatter)) v->firstRecord = 1;
  return nullptr;
}

char *WvxPDXMLFormatterFGetTrailer(WvxObject) { return nullptr; }

char *WvxPDXMLFormatterFFormat(WvxObject formatter, WvxEvent *event) {
  WvxPDXMLFormatterVars *v = varsOf(formatter);
  if (v == nullptr || event == nullptr) return nullptr;
  WvxText rec;
  if (v->firstRecord) {
    addProductInfo(rec, event, v, true);
    v->firstRecord = 0;
  }
  // When exactly one force flag is set, it decides the kind; with both or neither set, the event's
  // own kind decides. forceAsMessage 1 with forceAsTrace 0 gives Message; both set to 1 gives
  // whatever the event is.
  bool asMessage = v->forceAsMessage != v->forceAsTrace ? v->forceAsMessage : WvxGetEventIsMessage(event);
  // The formatter's locale is put on the event before binding, so LogText and the message id
  // follow that locale.
  if (formatter->locale != nullptr) wvxSetEventLocale(event, formatter->locale);
  char *text = WvxBindEventMsg(event, wvxIntlBindI18Msg);
  addOpening(rec, event, asMessage, text);
  addTime(rec, formatter, event);
  addProductInfo(rec, event, v, false);
  rec.add(" <LogText>").addCData(text).add("</LogText>\n");
  PlkMemoryFree(text);
  addLogAttribs(rec, event);
  if (asMessage) {
    addSource(rec, event);
    addTranslationInfo(rec, event);
  } else {
    // Trace records always get a Source element, with None placeholders when the event has no
    // source file; Message records simply omit it.
    if (!addSource(rec, event)) rec.add(" <Source FileName=\"None\" Method=\"None\"/>\n");
    addThreadAndProcess(rec, event);
  }
  // These two elements come last in both kinds of record, each only when the event has the
  // property.
  addElement(rec, event, "CorrelationId", "correlationId");
  addElement(rec, event, "Principal", "client");
  rec.add(asMessage ? "</Message>\n" : "</Trace>\n");
  return rec.take();
}
