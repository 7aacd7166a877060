// cx_rzlid.cpp: the message-id parser (see cx_rzlid.h).
//
// The letters, digits and severity letter are tested position by position over the first ten
// characters; the first combination that fits decides, so the order of the tests below matters.
#include "cx_rzlid.h"

#include <cstring>

namespace {

struct Marks {
  bool alpha[CX_RZLID_MAX] = {};
  bool digit[CX_RZLID_MAX] = {};
  bool sev[CX_RZLID_MAX] = {};
};

Marks markText(const char *text) {
  Marks m;
  for (int i = 0; i < CX_RZLID_MAX && text[i] != '\0'; ++i) {
    char c = text[i];
    m.alpha[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    m.digit[i] = c >= '0' && c <= '9';
    m.sev[i] = c == 'I' || c == 'W' || c == 'E';
  }
  return m;
}

bool digits(const Marks &m, int from, int to) {
  for (int i = from; i <= to; ++i)
    if (!m.digit[i]) return false;
  return true;
}

// The format code of the id at the start of the marked text, 0 when none fits.
int matchFormat(const Marks &m) {
  if (!m.alpha[0] || !m.alpha[1] || !m.alpha[2]) return 0;
  if (!m.alpha[3]) {  // three letters
    if (!digits(m, 3, 5)) return 0;
    if (m.digit[6] && m.sev[7]) return 341;
    if (m.sev[6]) return 331;
    if (!digits(m, 6, 7)) return 0;
    if (m.sev[8]) return 351;
    return m.digit[8] && m.sev[9] ? 361 : 0;
  }
  if (!m.alpha[4]) {  // four letters
    if (!digits(m, 4, 6)) return 0;
    if (m.digit[7] && m.sev[8]) return 441;
    if (m.sev[7]) return 431;
    return digits(m, 7, 8) && m.sev[9] ? 451 : 0;
  }
  if (!m.alpha[5]) {  // five letters
    if (!digits(m, 5, 6)) return 0;
    if (!m.digit[7]) return m.sev[7] ? 521 : 0;
    if (m.digit[8] && m.sev[9]) return 541;
    return m.sev[8] ? 531 : 0;
  }
  return digits(m, 6, 8) && m.sev[9] ? 631 : 0;  // six letters
}

const char *formatName(int code) {
  switch (code) {
    case 331:
      return "QRX3.3.1";
    case 341:
      return "QRX3.4.1";
    case 351:
      return "QRX3.5.1";
    case 361:
      return "QRX3.6.1";
    case 431:
      return "QRX4.3.1";
    case 441:
      return "QRX4.4.1";
    case 451:
      return "QRX4.5.1";
    case 521:
      return "QRX5.2.1";
    case 531:
      return "QRX5.3.1";
    case 541:
      return "QRX5.4.1";
    case 631:
      return "QRX6.3.1";
    default:
      return "";
  }
}

// Letters plus digits plus the severity letter: the hundreds, tens and one of the code.
int idLength(int code) { return code / 100 + code / 10 % 10 + code % 10; }

}  // namespace

CxRZLID *CxParseRZLID(CxRZLID *result, const char *text) {
  if (result == nullptr) return nullptr;
  std::memset(result, 0, sizeof *result);
  result->formatName = "";
  if (text == nullptr) return result;
  int code = matchFormat(markText(text));
  if (code == 0) return result;
  result->formatCode = code;
  result->formatName = formatName(code);
  result->idLength = idLength(code);
  std::memcpy(result->id, text, result->idLength);
  result->severity = result->id[result->idLength - 1];
  return result;
}
