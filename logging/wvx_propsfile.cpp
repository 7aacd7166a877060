// wvx_propsfile.cpp - the properties-file reader. Each line sets one property of one named
// object: "object.name.key = value". The file is fed byte by byte to a state machine whose rules
// are those of the toolkit's configuration files: blanks before a key are skipped; a key ends at
// a blank, ':' or '='; one separator (':' or '=' with blanks around it, or blanks alone) divides
// key and value; values keep inner and trailing blanks; escapes are backslash followed by a
// blank, a quote, a backslash, uNNNN or a line end (continuation); '#' and '!' begin comments.
// Bytes are taken as they are: no code-set conversion is made.
#include <fcntl.h>
#include <string.h>

#include <string>

#include "wvx_config.h"
#include "wvx_msg.h"
#include "wvx_toolkit.h"

namespace {

enum ByteClass { BLANK, LINE_END, COMMENT, SEPARATOR, BACKSLASH, OTHER };

enum State {
  START = 1,         // start of line
  LEAD_BLANKS = 2,   // blanks at start of line
  COMMENT_LINE = 3,
  KEY = 4,
  KEY_ESCAPE = 5,
  KEY_BLANKS = 6,    // blanks after key
  AFTER_SEP = 7,
  VALUE = 8,
  VALUE_ESCAPE = 9,
  CONTINUATION = 10,
  HEX1 = 11, HEX2 = 12, HEX3 = 13, HEX4 = 14,  // the digits of a \u escape
  FAILED = 0,
};

ByteClass classify(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case 0x0B: case 0x0C: return BLANK;
    case '\n': case '\r': return LINE_END;
    case '#': case '!': return COMMENT;
    case ':': case '=': return SEPARATOR;
    case '\\': return BACKSLASH;
    default: return OTHER;
  }
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char *textOf(const CxStringBuff &sb) { return sb.str != nullptr ? sb.str : ""; }

struct Reader {
  CxStringBuff key = CX_STRINGBUFF_INIT;
  CxStringBuff value = CX_STRINGBUFF_INIT;
  int codePoint = 0;
  State state = START;
  bool lastWasLineEnd = false;
  CxPropList *list;  // NULL: the registry

  explicit Reader(CxPropList *l) : list(l) {}
  ~Reader() {
    CxStringBuffDiscard(&key);
    CxStringBuffDiscard(&value);
  }

  // Stores the key and value read so far.
  bool store() {
    const char *k = textOf(key), *v = textOf(value);
    if (list != nullptr) return CxPropListPutStr(list, k, v);
    const char *dot = strrchr(k, '.');
    if (dot == nullptr || dot == k || dot[1] == '\0') return false;  // no object name or no key
    std::string object(k, static_cast<size_t>(dot - k));
    return wvxLogMgrAddCfgFromFile(object.c_str(), dot + 1, v);
  }

  State keyPlus(unsigned char c) { return CxStringBuffAppendChar(&key, static_cast<char>(c)) ? KEY : FAILED; }
  State valuePlus(unsigned char c) { return CxStringBuffAppendChar(&value, static_cast<char>(c)) ? VALUE : FAILED; }
  State storeThenStart() {
    if (!store()) return FAILED;
    CxStringBuffRestart(&key);  // so that the end of the file finds no line left to store
    CxStringBuffRestart(&value);
    return START;
  }

  // A backslash before a byte that is no escape: message 52 naming the key, then failure.
  State badEscape() {
    wvxPrintToolkitMsg(WVX_MSG_PROPS_BAD_ESCAPE, textOf(key));
    return FAILED;
  }

  State hexDigit(unsigned char c, int weight, State next) {
    int d = hexValue(c);
    if (d < 0) return FAILED;
    codePoint += d * weight;
    if (next != VALUE) return next;
    return CxStringBuffAppendUTF32Char(&value, codePoint) ? VALUE : FAILED;
  }

  State step(unsigned char c) {
    ByteClass cls = classify(c);
    switch (state) {
      case START:
        CxStringBuffRestart(&key);
        CxStringBuffRestart(&value);
        [[fallthrough]];
      case LEAD_BLANKS:
        if (cls == BLANK) return LEAD_BLANKS;
        if (cls == LINE_END) return START;
        if (cls == COMMENT) return COMMENT_LINE;
        if (cls == SEPARATOR && state == LEAD_BLANKS) return FAILED;
        return keyPlus(c);  // a separator or backslash in the first column starts the key
      case COMMENT_LINE:
        return cls == LINE_END ? START : COMMENT_LINE;
      case KEY:
        switch (cls) {
          case BLANK: return KEY_BLANKS;
          case LINE_END: return FAILED;  // a key without separator and value
          case SEPARATOR: return AFTER_SEP;
          case BACKSLASH: return KEY_ESCAPE;
          default: return keyPlus(c);
        }
      case KEY_ESCAPE:
        return cls == BLANK || cls == SEPARATOR || cls == BACKSLASH ? keyPlus(c) : FAILED;
      case KEY_BLANKS:
        switch (cls) {
          case BLANK: return KEY_BLANKS;
          case LINE_END: return FAILED;
          case SEPARATOR: return AFTER_SEP;
          case BACKSLASH: return VALUE_ESCAPE;
          default: return valuePlus(c);
        }
      case AFTER_SEP:
      case CONTINUATION:
        switch (cls) {
          case BLANK: return state;
          case LINE_END: return storeThenStart();
          case BACKSLASH: return VALUE_ESCAPE;
          default: return valuePlus(c);
        }
      case VALUE:
        switch (cls) {
          case LINE_END: return storeThenStart();
          case BACKSLASH: return VALUE_ESCAPE;
          default: return valuePlus(c);
        }
      case VALUE_ESCAPE:
        switch (cls) {
          case BLANK: case BACKSLASH: return valuePlus(c);
          case LINE_END: return CONTINUATION;
          case COMMENT: case SEPARATOR: return badEscape();
          default:
            if (c == '"' || c == '\'') return valuePlus(c);
            if (c == 'u' || c == 'U') {
              codePoint = 0;
              return HEX1;
            }
            return badEscape();
        }
      case HEX1: return hexDigit(c, 4096, HEX2);
      case HEX2: return hexDigit(c, 256, HEX3);
      case HEX3: return hexDigit(c, 16, HEX4);
      case HEX4: return hexDigit(c, 1, VALUE);
      default: return FAILED;
    }
  }

  // Feeds one byte; false once the read has failed. A line end directly after a line end is not
  // fed, so CR LF and runs of line ends count as one.
  bool feed(unsigned char c) {
    bool lineEnd = classify(c) == LINE_END;
    bool skip = lineEnd && lastWasLineEnd;
    lastWasLineEnd = lineEnd;
    if (!skip) state = step(c);
    return state != FAILED;
  }

  // At the end of the file a last line without line end is stored, whatever the state.
  bool finish() { return key.len == 0 || store(); }
};

}  // namespace

bool wvxDoReadProps(const char *path, CxPropList *list) {
  CxFile file;
  CxStatus st = CxFileOpen(&file, path, O_RDONLY);
  if (!CxStatusIsSuccess(st)) {
    WvxReportPlatformErr(st);
    return false;
  }
  Reader reader(list);
  bool ok = true;
  unsigned char buf[4096];
  for (;;) {
    ssize_t n = 0;
    st = CxFileRead(&file, buf, sizeof buf, &n);
    if (!CxStatusIsSuccess(st)) {
      if (CxStatusGetErrno(st) == EINTR) continue;
      WvxReportPlatformErr(st);
      ok = false;
      break;
    }
    if (n == 0) {
      ok = reader.finish();
      break;
    }
    for (ssize_t i = 0; ok && i < n; ++i) ok = reader.feed(buf[i]);
    if (!ok) break;
  }
  st = CxFileClose(&file);
  if (!CxStatusIsSuccess(st)) WvxReportPlatformErr(st);
  return ok;
}

bool WvxLogMgrReadProps(const char *path) {
  return wvxLocked<bool>(false, [&] { return wvxDoReadProps(path, nullptr); });
}

bool CxPropListRead(const char *path, CxPropList *list) { return list != nullptr && wvxDoReadProps(path, list); }
