// Helpers shared by the i18n tests: hex text for byte strings and a fixture that restarts the library.
#ifndef QEN_TEST_UTIL_H
#define QEN_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "qen_conv.h"
#include "qen_cs.h"

namespace qen_test {

// "C3 A9" <-> bytes.
inline std::string unhex(const std::string &hex) {
  std::string out;
  // Reads each byte from the two characters at i and skips single spaces, so digits must come in
  // pairs: "C3 A9" gives 0xC3 0xA9.
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      i++;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

inline std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // Upper-case pairs separated by one space with none at the end: 0xC3 becomes "C3" from 0xC3>>4
    // = 12 and 0xC3&15 = 3.
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string hex16(const std::vector<qen_wchar_t> &units) {
  char buf[8];
  std::string out;
  for (qen_wchar_t u : units) {
    // buf has room for a space, four digits and the NUL.
    snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", u);
    out += buf;
  }
  return out;
}

inline std::vector<qen_wchar_t> unhex16(const std::string &hex) {
  std::vector<qen_wchar_t> out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      i++;
      continue;
    }
    // Each unit takes four hex digits, so "D83D DE00" gives two units.
    out.push_back(static_cast<qen_wchar_t>(std::stoi(hex.substr(i, 4), nullptr, 16)));
    i += 4;
  }
  return out;
}

// One code point as UTF-8.
inline std::string utf8_of(uint32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // 0x20AC takes the three-byte form: 0xE0|0x2 = E2, 0x80|(0x82&0x3F) = 82, 0x80|0x2C = AC. Every
  // code from 0x10000 up takes the four-byte form.
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// Whole conversions through the resumable converters with ample room.
inline std::string to_utf8(qen_cs_t *cs, const std::string &in) {
  // Four output bytes for each input byte plus 8 is ample room; the result code is ignored, and
  // the resize keeps only what was written, since room counts down as output is written.
  std::string out(in.size() * 4 + 8, '\0');
  const char *p = in.data();
  size_t n = in.size(), room = out.size();
  char *o = out.data();
  qen_to_utf8_r(cs, &p, &n, &o, &room);
  out.resize(out.size() - room);
  return out;
}

inline std::string from_utf8(qen_cs_t *cs, const std::string &in) {
  std::string out(in.size() * 4 + 8, '\0');
  const char *p = in.data();
  size_t n = in.size(), room = out.size();
  char *o = out.data();
  qen_from_utf8_r(cs, &p, &n, &o, &room);
  // The call with null input ends the input, so the converter writes whatever its state still
  // holds before the output is cut to size.
  qen_from_utf8_r(cs, nullptr, nullptr, &o, &room);
  out.resize(out.size() - room);
  return out;
}

inline std::vector<qen_wchar_t> to_ucs2(qen_cs_t *cs, const std::string &in) {
  // Two units for each input byte leave room for surrogate pairs.
  std::vector<qen_wchar_t> out(in.size() * 2 + 8);
  const char *p = in.data();
  size_t n = in.size(), room = out.size();
  qen_wchar_t *o = out.data();
  qen_to_ucs2_r(cs, &p, &n, &o, &room);
  out.resize(out.size() - room);
  return out;
}

inline std::string from_ucs2(qen_cs_t *cs, const std::vector<qen_wchar_t> &in) {
  std::string out(in.size() * 4 + 8, '\0');
  const qen_wchar_t *p = in.data();
  size_t n = in.size(), room = out.size();
  char *o = out.data();
  qen_from_ucs2_r(cs, &p, &n, &o, &room);
  qen_from_ucs2_r(cs, nullptr, nullptr, &o, &room);
  out.resize(out.size() - room);
  return out;
}

// Starts every test with the library stopped and the variables it reads unset.
class QenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the library before unsetting the variables so that each test's qen_init starts from a
    // clean environment; TearDown stops it again so nothing carries over.
    qen_uninit();
    for (const char *v : {"QEN_CODESET", "QENDIR", "BINDIR", "NLSPATH"}) unsetenv(v);
  }
  void TearDown() override { qen_uninit(); }
};

}  // namespace qen_test

#endif  // QEN_TEST_UTIL_H
