// wvx_trace_formatter.cpp - the trace formatter: one line per event in fixed columns, after the
// record-separator byte 0x1E: date, level, server tag, process and thread, source, message id and
// message, separated by " - ".
#include "wvx_formatters.h"

namespace {

// Begins every line, ahead of the date, and marks where each record starts.
const char kRecordSeparator = '\x1e';
const char kColumn[] = " - ";

// Every name is five characters wide, so the columns after it line up. FATAL shares ERROR, and any
// unlisted level prints OTHER.
const char *levelColumn(int level) {
  switch (level) {
    case WVX_LEVEL_DEBUG_MAX:
      return " MAX ";
    case WVX_LEVEL_DEBUG_MID:
      return " MID ";
    case WVX_LEVEL_DEBUG_MIN:
      return " MIN ";
    case WVX_LEVEL_INFO:
      return "INFO ";
    case WVX_LEVEL_WARN:
      return "WARN ";
    case WVX_LEVEL_ERROR:
    case WVX_LEVEL_FATAL:
      return "ERROR";
    default:
      return "OTHER";
  }
}

// A 64-bit id property narrowed to 32 bits with its sign, as an unsigned number.
bool idProp(const WvxEvent *event, const char *key, uint64_t *id) {
  bool found = false;
  int64_t value = WvxGetEventPropLong(event, key, &found);
  *id = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
  return found;
}

void addProcessAndThread(WvxText &line, const WvxEvent *event) {
  uint64_t pid, tid;
  bool hasPid = idProp(event, "processId", &pid);
  bool hasTid = idProp(event, "threadId", &tid);
  // Writes p<pid>:t<tid>. The colon appears only when both ids exist, so a lone thread id gives
  // t<tid>, and with neither id the column stays empty between its separators.
  if (hasPid) line.add('p').addUInt64(pid);
  if (hasPid && hasTid) line.add(':');
  if (hasTid) line.add('t').addUInt64(tid);
}

void addServerTag(WvxText &line, const WvxEvent *event) {
  char *server = wvxEventProp(event, "server");
  if (server == nullptr) return;
  // Cuts the server name at its first dot in place, so alpha.beta.gamma prints as alpha.
  if (char *dot = PlkStringChr(server, '.')) *dot = '\0';
  // The separator is added together with the tag, so an event without a server gets no empty
  // server column.
  line.add(kColumn).add(server);
  PlkMemoryFree(server);
}

void addSource(WvxText &line, const WvxEvent *event) {
  char *file = wvxEventProp(event, "wvx_prop_srcfile");
  char *function = wvxEventProp(event, "wvx_prop_srcfunction");
  line.add(file);
  // The column reads file:function(line), with each part only when present and the colon only when
  // both names exist.
  if (file != nullptr && function != nullptr) line.add(':');
  line.add(function);
  bool hasLine = false;
  int lineNo = WvxGetEventPropInt(event, "wvx_prop_srcline", &hasLine);
  if (hasLine) line.add('(').addInt(lineNo).add(')');
  PlkMemoryFree(file);
  PlkMemoryFree(function);
}

}  // namespace

char *WvxKifTraceFormatterFFormat(WvxObject formatter, WvxEvent *event) {
  if (wvxIntlObjType(formatter) != WVX_TYPE_FORMATTER || event == nullptr) return nullptr;
  WvxText line;
  char *date = WvxBasicFormatterFormatDate(nullptr, WvxGetEventTime(event));
  line.add(kRecordSeparator).add('[').add(date).add(']');
  PlkMemoryFree(date);
  line.add(kColumn).add(levelColumn(WvxGetEventLevel(event)));
  addServerTag(line, event);
  line.add(kColumn);
  addProcessAndThread(line, event);
  line.add(kColumn);
  addSource(line, event);
  char *text = WvxBindEventMsg(event, wvxIntlBindI18Msg);
  // The id column is added only when an id is found for the event and its bound text.
  if (char *id = wvxEventMessageId(event, text)) {
    line.add(kColumn).add(id);
    PlkMemoryFree(id);
  }
  // The message column is always last and is followed by the newline that ends the record.
  line.add(kColumn).add(text).add('\n');
  PlkMemoryFree(text);
  return line.take();
}
