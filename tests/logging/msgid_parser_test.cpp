// The message-id parser: every format of the id table, the first fitting combination deciding,
// and the texts that carry no id.
#include <gtest/gtest.h>

#include <string>

#include "cx_rzlid.h"

namespace {

struct IdCase {
  const char *text;
  const char *id;      // "" when none
  const char *format;  // "" when none
  int code;
};

TEST(MsgIdParser, RecognisesEachFormatAtTheStartOfTheText) {
  const IdCase cases[] = {
      {"ABC123I text", "ABC123I", "QRX3.3.1", 331},
      {"ABC1234W", "ABC1234W", "QRX3.4.1", 341},
      {"ABC12345E", "ABC12345E", "QRX3.5.1", 351},
      {"ABC123456I", "ABC123456I", "QRX3.6.1", 361},
      {"ABCD123E", "ABCD123E", "QRX4.3.1", 431},
      {"ABCD1234I", "ABCD1234I", "QRX4.4.1", 441},
      {"ABCD12345W", "ABCD12345W", "QRX4.5.1", 451},
      {"WVXLG01E No listeners", "WVXLG01E", "QRX5.2.1", 521},
      {"ABCDE123I", "ABCDE123I", "QRX5.3.1", 531},
      {"WVXBC0030E A value", "WVXBC0030E", "QRX5.4.1", 541},
      {"ABCDEF123W", "ABCDEF123W", "QRX6.3.1", 631},
      {"ABC123EXYZ", "ABC123E", "QRX3.3.1", 331},  // what follows the id is not examined
      {"abc123E", "abc123E", "QRX3.3.1", 331},     // lower-case letters are letters
      {"ABC123e", "", "", 0},                      // a lower-case severity letter is not
      {" ABC123E", "", "", 0},                     // the id must start the text
      {"AB123E", "", "", 0},
      {"ABC12E", "", "", 0},
      {"ABC1234567E", "", "", 0},
      {"ABCDEFG123E", "", "", 0},
      {"ABCDE1E", "", "", 0},
      {"ENTER", "", "", 0},
      {"", "", "", 0},
  };
  for (const IdCase &c : cases) {
    CxRZLID r;
    CxParseRZLID(&r, c.text);
    EXPECT_STREQ(r.id, c.id) << c.text;
    EXPECT_STREQ(r.formatName, c.format) << c.text;
    EXPECT_EQ(r.formatCode, c.code) << c.text;
    EXPECT_EQ(r.idLength, static_cast<int>(std::string(c.id).size())) << c.text;
    EXPECT_EQ(r.severity, c.id[0] ? c.id[std::string(c.id).size() - 1] : 0) << c.text;
  }
}

TEST(MsgIdParser, NullTextGivesTheEmptyResult) {
  CxRZLID r;
  ASSERT_EQ(CxParseRZLID(&r, nullptr), &r);
  EXPECT_STREQ(r.formatName, "");
  EXPECT_EQ(r.idLength, 0);
  EXPECT_EQ(r.severity, 0);
}

}  // namespace
