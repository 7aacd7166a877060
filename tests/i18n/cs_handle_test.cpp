// Code-set handles without table files: the built-in handles, names, defaults, qen_init and the
// environment strings the library owns.
#include <locale.h>

#include "qen_test_util.h"

using namespace qen_test;

namespace {

// Adds nothing to QenTest, so each test starts with the library stopped and QEN_CODESET, QENDIR,
// BINDIR and NLSPATH unset.
class CsHandle : public QenTest {};

TEST_F(CsHandle, BuiltInUtf8HandleForEverySpelling) {
  qen_cs_t *utf8 = qen_cs_new("UTF8");
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(utf8->type, QEN_CS_UTF8);
  EXPECT_STREQ(qen_get_cs_name(utf8), "UTF8");
  // Every spelling must give back the same pointer, so case, '-', '_', '.', spaces and the "QRX-"
  // prefix all reach the one built-in handle.
  for (const char *name : {"utf-8", "Utf_8", "QRX-UTF-8", "u.t.f 8"}) EXPECT_EQ(qen_cs_new(name), utf8) << name;
  qen_cs_free(utf8);  // ignored
  // The built-in handle still works after the qen_cs_free above, because that free is ignored.
  EXPECT_EQ(qen_cs_new("utf8")->type, QEN_CS_UTF8);
  EXPECT_EQ(qen_cs_new("no-such-code-set"), nullptr);
  EXPECT_EQ(qen_cs_new(""), nullptr);
  EXPECT_EQ(qen_cs_new(std::string(200, 'A').c_str()), nullptr);  // does not fit the name buffer
}

TEST_F(CsHandle, DefaultFollowsLocaleAndFallsBackToPassThrough) {
  // The UTF-8 locale is what makes qen_init choose the built-in UTF8 handle as the default.
  setenv("LC_ALL", "C.UTF-8", 1);
  qen_init();
  EXPECT_EQ(qen_get_def_cs(), qen_cs_new("UTF8"));
  char name[32];
  qen_os_cs_name(name, sizeof name);
  EXPECT_STREQ(name, "UTF8");
  // Stopping the library first makes the next qen_init read QEN_CODESET again.
  qen_uninit();

  // A code set without a table, and no "DEFAULT" table: the library passes bytes through.
  setenv("QEN_CODESET", "no-such-code-set", 1);
  qen_init();
  EXPECT_STREQ(qen_get_cs_name(nullptr), "OS");
  EXPECT_EQ(qen_get_def_cs()->type, QEN_CS_PASSTHRU);
  char out[8];
  // The result 2 counts the copied byte and the NUL written for length -1; pass-through leaves the
  // invalid 0xE9 unchanged.
  EXPECT_EQ(qen_to_utf8(nullptr, "\xE9", -1, out, sizeof out), 2);
  EXPECT_STREQ(out, "\xE9");
  // Puts LC_ALL and the process locale back to C for the tests that follow.
  unsetenv("LC_ALL");
  setlocale(LC_ALL, "C");
}

TEST_F(CsHandle, FreeingTheDefaultRestoresPassThrough) {
  qen_cs_t *h = qen_cs_new("INTERNAL37");
  // The duplicate is a separate handle of the same type, and shared_table 1 marks that it uses the
  // built-in table.
  qen_cs_t *dup = qen_dup_handle(qen_cs_new("UTF8"));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->type, QEN_CS_UTF8);
  EXPECT_EQ(dup->shared_table, 1);
  qen_set_def_cs(dup);
  EXPECT_EQ(qen_get_def_cs(), dup);
  char out[8];
  // The overlong C0 8A becomes one '?' plus the NUL, and the substitution is counted on the
  // default handle.
  EXPECT_EQ(qen_from_utf8(nullptr, "\xC0\x8A", -1, out, sizeof out), 2);
  EXPECT_STREQ(out, "?");
  EXPECT_EQ(qen_check_subs(nullptr), 1u);
  // Freeing the handle that is the default puts pass-through ("OS") back, so the same bytes then
  // copy unchanged: 2 bytes plus NUL gives 3.
  qen_cs_free(dup);
  EXPECT_STREQ(qen_get_cs_name(nullptr), "OS");
  EXPECT_EQ(qen_from_utf8(nullptr, "\xC0\x8A", -1, out, sizeof out), 3);
  EXPECT_STREQ(out, "\xC0\x8A");
  qen_set_def_cs(h);
  qen_set_def_cs(nullptr);
  EXPECT_STREQ(qen_get_cs_name(nullptr), "OS");
  uint32_t size = 7;
  // INTERNAL37 has no table, and size is set to 0 so the 7 written before is replaced.
  EXPECT_EQ(qen_cs_table(h, &size), nullptr);
  EXPECT_EQ(size, 0u);
  qen_cs_free(h);
}

TEST_F(CsHandle, EnvironmentStringsAreOwnedAndReleased) {
  // Before qen_init both strings read as empty, not null.
  EXPECT_STREQ(qen_get_nlspath(), "");
  EXPECT_STREQ(qen_get_dir(), "");
  qen_init();
  EXPECT_EQ(qen_set_nlspath("/a/%N"), 0);
  EXPECT_EQ(qen_prepend_nlspath("/b/%N"), 0);
  // The prepended entry comes first, joined to the old path by ':'.
  EXPECT_STREQ(qen_get_nlspath(), "/b/%N:/a/%N");
  EXPECT_EQ(qen_set_dir("/q"), 0);
  EXPECT_STREQ(getenv("QENDIR"), "/q");
  qen_uninit();
  // qen_uninit takes NLSPATH and QENDIR back out of the process environment.
  EXPECT_EQ(getenv("NLSPATH"), nullptr);
  EXPECT_EQ(getenv("QENDIR"), nullptr);
}

}  // namespace
