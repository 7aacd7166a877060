// wvx_jbq_handler.cpp - the shared-memory ring handler: packs each event into a record of fixed
// layout and copies it into a ring that a log reader on the same host created and consumes.
//
// Records are big-endian: total length, version, level, logger name, time (upper and lower 32
// bits), text, function, and the source file with its line only when the event has a file. A
// writer always leaves 1024 bytes of the ring free and waits briefly, holding the ring lock, while
// the ring is full; a record that still finds no room is dropped. Nothing is written without the
// ring lock, and the offsets read from the shared segment are checked before they are used. A
// record too long for the ring is refused whole (message 90) rather than cut.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "wvx_formatters.h"
#include "wvx_handlers.h"

namespace {

const char kDefaultLoggerName[] = "Sarvik";
const char kDefaultIpcId[] = "WVX_JBQ_HANDLER_IPC";
enum { kFixedPart = 36, kSuffixSize = 48 };

// Sequence numbers of the records' texts, shared by every ring handler of the process.
long sequence = 0;

WvxJBQHandlerVars *varsOf(WvxObject handler) {
  return wvxIntlObjType(handler) == WVX_TYPE_HANDLER ? static_cast<WvxJBQHandlerVars *>(handler->vars) : nullptr;
}

// Replaces `from` by `to` in text[begin, end).
void replaceChars(char *text, size_t begin, size_t end, char from, char to) {
  for (size_t i = begin; i < end && text[i] != '\0'; ++i)
    if (text[i] == from) text[i] = to;
}

// A record under construction; its memory is freed with it.
class Record {
 public:
  explicit Record(size_t length) : bytes_(static_cast<unsigned char *>(PlkMemoryCalloc(1, length))) {}
  ~Record() { PlkMemoryFree(bytes_); }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  bool ok() const { return bytes_ != nullptr; }
  const char *bytes() const { return reinterpret_cast<const char *>(bytes_); }
  void putInt(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_[pos_++] = static_cast<unsigned char>(value >> shift);
  }
  void putBytes(const char *text, size_t length) {
    if (length > 0) std::memcpy(bytes_ + pos_, text, length);
    pos_ += length;
  }
  void putText(const char *text, size_t length) {
    putInt(static_cast<uint32_t>(length));
    putBytes(text, length);
  }

 private:
  unsigned char *bytes_;
  size_t pos_ = 0;
};

struct RecordData {
  int level;
  char *text;  // changed in place by the id rule
  const char *suffix;
  const char *function;  // NULL for none
  const char *file;      // NULL for none
  int line;
  int64_t time;
};

// Builds one record and writes it into the ring: 0 (also for a record dropped from a full ring,
// after message 95) or a negative code.
int wvxSendMessage(WvxJBQHandlerVars *v, const RecordData &d) {
  // An id such as "#my_id#" at the start of the text is sent with '-' for every '_' in it.
  if (d.text[0] == '#')
    if (const char *second = PlkStringChr(d.text + 1, '#'))
      replaceChars(d.text, 0, static_cast<size_t>(second - d.text), '_', '-');
  size_t n = PlkStringLen(v->jbqLoggerName), t = PlkStringLen(d.text), s = PlkStringLen(d.suffix);
  size_t f = PlkStringLen(d.function), l = PlkStringLen(d.file);
  size_t length = kFixedPart + n + t + s + f + (d.file != nullptr ? l + 4 : 0);
  Record rec(length);
  if (!rec.ok()) return WVX_JBQ_ERR_NO_MEMORY;
  rec.putInt(static_cast<uint32_t>(length));
  rec.putInt(static_cast<uint32_t>(v->version));
  rec.putInt(static_cast<uint32_t>(d.level));
  rec.putText(v->jbqLoggerName, n);
  rec.putInt(static_cast<uint32_t>(static_cast<uint64_t>(d.time) >> 32));
  rec.putInt(static_cast<uint32_t>(d.time));
  rec.putInt(static_cast<uint32_t>(t + s));
  rec.putBytes(d.text, t);
  rec.putBytes(d.suffix, s);
  rec.putText(d.function, f);
  rec.putText(d.file, l);
  if (d.file != nullptr) rec.putInt(static_cast<uint32_t>(d.line));
  int rc = wvxIPCWriteMessage(&v->ring, rec.bytes(), static_cast<int>(length));
  if (rc != WVX_JBQ_ERR_TIMEOUT) return rc;
  if (v->logInternalErrs) wvxMessage(WVX_LEVEL_WARN, WVX_MSG_DISCARDED, WVX_END);
  return 0;
}

// The level a record carries: 0 to 7000 as they are, no level as DEBUG_MIN, anything else 7000.
int recordLevel(int level) {
  if (level == WVX_LEVEL_NONE) return WVX_LEVEL_DEBUG_MIN;
  return level >= 0 && level <= WVX_LEVEL_FATAL ? level : WVX_LEVEL_FATAL;
}

void setLoggerName(WvxObject handler, WvxJBQHandlerVars *v) {
  char *name = wvxIntlGetObjProp(handler, "jbqLoggerName", nullptr);
  if (name == nullptr) return;
  replaceChars(name, 0, PlkStringLen(name), '_', '-');
  PlkMemoryFree(v->jbqLoggerName);
  v->jbqLoggerName = name;
}

void setIpcId(WvxObject handler, WvxJBQHandlerVars *v) {
  char *name = wvxIntlGetObjProp(handler, "IPCID", nullptr);
  if (name == nullptr) return;
  PlkMemoryFree(v->IPCID);
  v->IPCID = name;
  WvxJBQHandlerFClose(handler);
  if (CxShMemOpen(v->IPCID, &v->ring) == 0) v->open = 1;
}

void setFlag(WvxObject handler, const char *key, unsigned char *flag) {
  bool found = false;
  unsigned char value = WvxGetMapPropBool(handler->props, key, &found);
  if (found) *flag = value;
}

}  // namespace

int wvxIPCWriteMessage(CxShMem *ring, const char *record, int length) {
  int size = CxShMemGetSize(ring);
  char *data = CxShMemGetAddress(ring);
  if (data == nullptr || size <= 0 || length > size - WVX_JBQ_FREE_RESERVE) return WVX_JBQ_ERR_NO_RING;
  int rc = CxShMemLock(ring);
  if (rc != 0) return rc;
  uint32_t usize = static_cast<uint32_t>(size), ulen = static_cast<uint32_t>(length);
  // Offsets outside the data mean a damaged ring: nothing is written.
  uint32_t w = CxShMemGetWriteOffset(ring);
  rc = w < usize ? WVX_JBQ_ERR_TIMEOUT : WVX_JBQ_ERR_NO_RING;
  for (int attempt = 0; rc == WVX_JBQ_ERR_TIMEOUT && attempt < WVX_JBQ_TRIES; ++attempt) {
    uint32_t r = CxShMemGetReadOffset(ring);
    if (r >= usize) {
      rc = WVX_JBQ_ERR_NO_RING;
    } else if ((w < r ? r - w : r + usize - w) >= ulen + WVX_JBQ_FREE_RESERVE) {
      if (w >= r && ulen > usize - w) {  // wraps around the end of the data
        uint32_t head = usize - w;
        std::memcpy(data + w, record, head);
        std::memcpy(data, record + head, ulen - head);
        CxShMemSetWriteOffset(ring, ulen - head);
      } else {
        std::memcpy(data + w, record, ulen);
        CxShMemSetWriteOffset(ring, (w + ulen) % usize);
      }
      rc = 0;
    } else {
      usleep(WVX_JBQ_WAIT_MS * 1000);
    }
  }
  CxShMemUnlock(ring);
  return rc;
}

void *WvxJBQHandlerFAllocVars(void) {
  auto *v = static_cast<WvxJBQHandlerVars *>(PlkMemoryCalloc(1, sizeof(WvxJBQHandlerVars)));
  if (v == nullptr) return nullptr;
  v->jbqLoggerName = PlkStringDup(kDefaultLoggerName);
  v->IPCID = PlkStringDup(kDefaultIpcId);
  v->version = WVX_JBQ_RECORD_VERSION;
  v->logInternalErrs = 1;
  v->ring = CxShMem{-1, -1, nullptr, 0};
  return v;
}

void WvxJBQHandlerFFreeVars(void *vars) {
  auto *v = static_cast<WvxJBQHandlerVars *>(vars);
  if (v == nullptr) return;
  CxShMemClose(&v->ring);
  PlkMemoryFree(v->jbqLoggerName);
  PlkMemoryFree(v->IPCID);
  PlkMemoryFree(v);
}

void WvxJBQHandlerFCfgChange(WvxObject handler, const char *key) {
  WvxJBQHandlerVars *v = varsOf(handler);
  if (v == nullptr || key == nullptr) return;
  if (PlkStringCmp(key, "jbqLoggerName") == 0)
    setLoggerName(handler, v);
  else if (PlkStringCmp(key, "IPCID") == 0)
    setIpcId(handler, v);
  else if (PlkStringCmp(key, "traceEnabled") == 0)
    setFlag(handler, key, &v->traceEnabled);
  else if (PlkStringCmp(key, "logInternalErrs") == 0)
    setFlag(handler, key, &v->logInternalErrs);
  else
    WvxBasicHandlerFCfgChange(handler, key);
}

void WvxJBQHandlerFOpen(WvxObject handler) {
  WvxJBQHandlerVars *v = varsOf(handler);
  if (v == nullptr || v->open) return;
  int rc = CxShMemOpen(v->IPCID, &v->ring);
  if (rc == 0)
    v->open = 1;
  else if (v->logInternalErrs)
    wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_IPC_OPEN_FAILED, WVX_INT, rc, WVX_END);
}

void WvxJBQHandlerFClose(WvxObject handler) {
  WvxJBQHandlerVars *v = varsOf(handler);
  if (v == nullptr || !v->open) return;
  CxShMemClose(&v->ring);
  v->open = 0;
}

void WvxJBQHandlerFProcess(WvxObject handler, WvxEvent *event) {
  WvxJBQHandlerVars *v = varsOf(handler);
  if (v == nullptr || event == nullptr || !wvxIntlIsObjectEnabled(handler)) return;
  WvxJBQHandlerFOpen(handler);
  if (v->open) {
    WvxFBindMsg bind = wvxIntlHandlerBindOp(handler);
    char *text = WvxBindEventMsg(event, bind != nullptr ? bind : wvxIntlBindI18Msg);
    char suffix[kSuffixSize] = "";
    if (v->traceEnabled) std::snprintf(suffix, sizeof suffix, " seq#=<%ld>", sequence++);
    char *file = wvxEventProp(event, "wvx_prop_srcfile");
    char *function = wvxEventProp(event, "wvx_prop_srcfunction");
    RecordData d = {recordLevel(WvxGetEventLevel(event)),
                    text != nullptr ? text : PlkStringDup(""),
                    suffix,
                    function,
                    file,
                    WvxGetEventPropInt(event, "wvx_prop_srcline", nullptr),
                    WvxGetEventTime(event)};
    int rc = d.text != nullptr ? wvxSendMessage(v, d) : WVX_JBQ_ERR_NO_MEMORY;
    if (rc != 0 && v->logInternalErrs) wvxMessage(WVX_LEVEL_ERROR, WVX_MSG_SEND_FAILED, WVX_INT, rc, WVX_END);
    PlkMemoryFree(d.text);
    PlkMemoryFree(file);
    PlkMemoryFree(function);
  }
  WvxBasicObjectFLog(handler, event);
}
