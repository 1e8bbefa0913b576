#include "select/dos_names.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/settings.h"

namespace qz {
namespace {

class DosNames : public ::testing::Test {
 protected:
  void SetUp() override { g_settings.switch_char = '/'; }
  void TearDown() override { g_settings = Settings{}; }
};

std::string dos_path(const std::string& path) {
  std::string copy = path;
  make_dos_path(copy.data());
  return copy.c_str();
}

TEST_F(DosNames, CleanComponentReplacesReservedBytesAndCuts) {
  struct Case {
    const char* part;
    int n;
    const char* result;
  };
  const Case cases[] = {
      {"A\"B*C+D,E", 20, "A_B_C_D_E"},
      {"A B\tC", 8, "A_B_C"},
      {"ABCDEFGHIJ", 8, "ABCDEFGH"},
      {"AB", 8, "AB"},
      {"", 3, ""},
      {"A/B", 8, "A_B"},                       // the switch character
      {"ABCDEFG\x95\x41", 8, "ABCDEFG"},        // the character would be cut in half
      {"ABCDEF\x95\x41XY", 8, "ABCDEF\x95\x41"},
      {"ABCDEFG\x95\x80", 8, "ABCDEFG"},
      {"\x95\x5C\xE0\xFC", 8, "\x95\x5C\xE0\xFC"},    // second bytes are never reserved
      // A lead byte with no real second byte after it is a byte of its own.
      {"ABC\x95", 8, "ABC\x95"},
      {"ABCDEFG\x95", 8, "ABCDEFG\x95"},
      {"ABCDEFG\x95\x2E", 8, "ABCDEFG\x95"},
      {"\x95\x20\x95\x2A", 8, "\x95_\x95_"},
      {"DIR\xC3\x84", 8, "DIR\xC3\x84"},  // UTF-8 for a letter with two dots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    std::string part = c.part;
    char* end = clean_component(part.data(), c.n);
    EXPECT_STREQ(part.c_str(), c.result);
    EXPECT_EQ(end, part.data() + std::string(c.result).size());
  }
}

TEST_F(DosNames, SwitchCharacterIsWhateverThePlatformUses) {
  g_settings.switch_char = '-';
  std::string part = "A-B/C";
  clean_component(part.data(), 8);
  EXPECT_EQ(part, "A_B/C");
}

TEST_F(DosNames, MakeDosPathConvertsEveryComponent) {
  struct Case {
    const char* path;
    const char* result;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKL", "ABCDEFGH"},
      {"NAME.", "NAME."},
      {"FILE.ABCDE", "FILE.ABC"},
      {"LONGNAME123.TEXTS", "LONGNAME.TEX"},
      {"A.B.C", "A.B.C"},                                    // only the last dot splits
      {"DIRECTORY12/SUBDIRECTORY/FILENAME.EXTENSION", "DIRECTOR/SUBDIREC/FILENAME.EXT"},
      {"/ROOTED/FILE", "/ROOTED/FILE"},
      {"A+B/C,D.E*F", "A_B/C_D.E_F"},
      {"ABCDEFG\x95\x41.TX\x95\x42", "ABCDEFG.TX"},         // never half a character
      {"\x95\x41\x95\x42\x95\x43\x95\x44\x95\x45", "\x95\x41\x95\x42\x95\x43\x95\x44"},
      {"\x95\x2E" "AB.C", "\x95\x2E" "AB.C"},               // 0x2E inside a character is no dot
      {"DIR/", "DIR/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos_path(c.path), c.result);
  }
}

TEST_F(DosNames, MakeDosNameLeavesAnEmptyComponent) {
  char empty[] = "";
  make_dos_name(empty);
  EXPECT_STREQ(empty, "");
  char dotted[] = ".PROFILE";
  make_dos_name(dotted);
  EXPECT_STREQ(dotted, ".PRO");
}

}  // namespace
}  // namespace qz
