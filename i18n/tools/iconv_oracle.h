/*
 * iconv_oracle.h - one-character and whole-text conversions through the system library's iconv.
 *
 * The table compiler reads its mappings from iconv, and the tests and benchmarks compare the library
 * against it. Each call starts from the initial shift state and ends with a flush, so a stateful code
 * set's character comes back with its shift bytes.
 *
 * Ownership: an Iconv owns its conversion descriptor. Not thread-safe.
 */
#ifndef QEN_ICONV_ORACLE_H
#define QEN_ICONV_ORACLE_H

#include <errno.h>
#include <iconv.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace qen_tools {

class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in` wholly into `out`; false when iconv refuses any of it.
  bool convert(const std::string &in, std::string &out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    while (il) {
      if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        if (errno != E2BIG) return false;
        size_t used = out.size() - ol;
        out.resize(out.size() * 2);
        op = out.data() + used;
        ol = out.size() - used;
      }
    }
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
    out.resize(out.size() - ol);
    return true;
  }

 private:
  iconv_t cd_;
};

// A code point as UTF-32LE and back.
inline std::string utf32(uint32_t code) {
  return std::string{static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                     static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24)};
}

inline std::vector<uint32_t> from_utf32(const std::string &s) {
  std::vector<uint32_t> codes;
  for (size_t i = 0; i + 4 <= s.size(); i += 4) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data() + i);
    codes.push_back(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  return codes;
}

// A code set's mappings one character at a time.
class Oracle {
 public:
  explicit Oracle(const char *codeset) : enc_(codeset, "UTF-32LE"), dec_("UTF-32LE", codeset) {}
  bool ok() const { return enc_.ok() && dec_.ok(); }

  // The bytes of one code point, or false when the code set has none.
  bool encode(uint32_t code, std::string &bytes) { return enc_.convert(utf32(code), bytes); }
  // The code point of a byte sequence that is exactly one character, or false.
  bool decode(const std::string &bytes, uint32_t &code) {
    std::string out;
    if (!dec_.convert(bytes, out) || out.size() != 4) return false;
    code = from_utf32(out)[0];
    return true;
  }

 private:
  Iconv enc_;
  Iconv dec_;
};

}  // namespace qen_tools

#endif  // QEN_ICONV_ORACLE_H
