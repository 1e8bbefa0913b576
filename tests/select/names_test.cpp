#include "select/names.h"

#include <gtest/gtest.h>

#include <string>

namespace qz {
namespace {

TEST(ConvertSeparators, TurnsEverySeparatorAndReportsThePositionAfterTheLast) {
  char name[] = "A\\B/C\xFF" "D";
  char* after = convert_separators(name, '/');
  EXPECT_STREQ(name, "A/B/C/D");
  EXPECT_EQ(after, name + 6);

  char plain[] = "FILE.TXT";
  EXPECT_EQ(convert_separators(plain, '/'), plain);
}

TEST(ConvertSeparators, LeavesTheSecondByteOfADoubleByteCharacterAlone) {
  // 0x95 0x5C is one character whose second byte is '\'.
  char name[] = "DIR\\\x95\x5C.TXT";
  char* after = convert_separators(name, '/');
  EXPECT_STREQ(name, "DIR/\x95\x5C.TXT");
  EXPECT_EQ(after, name + 4);
}

TEST(ConvertSeparators, ALeadByteBeforeASeparatorIsAByteOfItsOwn) {
  // UTF-8 for "dirÄ" ends in 0x84, a lead byte; neither '/' nor 0xFF can
  // be a second byte, so both stay separators.
  char name[] = "DIR\xC3\x84\xFF" "FILE.TXT";
  char* after = convert_separators(name, '/');
  EXPECT_STREQ(name, "DIR\xC3\x84/FILE.TXT");
  EXPECT_EQ(after, name + 6);
  EXPECT_STREQ(base_name("DIR\xC3\x84/FILE.TXT"), "FILE.TXT");
  EXPECT_STREQ(extension_of("A\x84.TXT"), ".TXT");
}

TEST(ConvertSeparators, StopsAtALeadByteStandingLast) {
  char name[] = "A\\\x95";
  convert_separators(name, '/');
  EXPECT_STREQ(name, "A/\x95");
}

TEST(NameParts, BaseNameExtensionAndDirectory) {
  struct Case {
    const char* path;
    const char* base;
    const char* extension;
    const char* directory;
  };
  const Case cases[] = {
      {"DIR/SUB/FILE.TXT", "FILE.TXT", ".TXT", "DIR/SUB/"},
      {"C:FILE.TXT", "FILE.TXT", ".TXT", "C:"},
      {"C:/DIR/FILE", "FILE", "", "C:/DIR/"},
      {"A.B/FILE", "FILE", "", "A.B/"},  // a dot in a directory is no extension
      {"FILE.TAR.GZ", "FILE.TAR.GZ", ".GZ", ""},
      {"DIR/", "", "", "DIR/"},
      {"", "", "", ""},
      // The second byte 0x2E of no character here: 0x95 0x41 is one character.
      {"\x95\x41.X", "\x95\x41.X", ".X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(base_name(c.path), c.base);
    EXPECT_STREQ(extension_of(c.path), c.extension);
    std::string copy = c.path;
    char* cut = cut_to_directory(copy.data());
    EXPECT_STREQ(copy.c_str(), c.directory);
    EXPECT_EQ(cut, copy.data() + std::string(c.directory).size());
  }
}

TEST(NameParts, DuplicateTextIsASeparateCopy) {
  const char original[] = "BASE/";
  char* copy = duplicate_text(original);
  EXPECT_STREQ(copy, original);
  EXPECT_NE(copy, original);
  free(copy);
}

TEST(Printable, ControlBytesBecomeQuestionMarks) {
  EXPECT_EQ(printable("A\x1B[2J\x07\x7F\n\r\t.TXT"), "A?[2J?????.TXT");
  EXPECT_EQ(printable(" ~\x20\x7E"), " ~ ~");  // printable ASCII stays
  // Bytes from 128 on stay, so double-byte and UTF-8 characters are whole.
  EXPECT_EQ(printable("\x95\x40\xC3\x84\xFF"), "\x95\x40\xC3\x84\xFF");
  EXPECT_EQ(printable(""), "");
}

}  // namespace
}  // namespace qz
