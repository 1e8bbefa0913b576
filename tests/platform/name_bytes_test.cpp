#include "platform/name_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace qz::platform {
namespace {

TEST(NameBytes, ADoubleByteCharacterNeedsALeadByteAndARealSecondByte) {
  struct Case {
    std::string bytes;
    bool double_byte;
  };
  const Case cases[] = {
      {"\x81\x40", true},   {"\x9F\x7E", true},   {"\xE0\x80", true},  {"\xFD\xFC", true},
      {"\x95\x5C", true},   // a second byte that looks like '\'
      {"\x95\x41", true},   // and one that looks like a letter
      {"\x81\x3F", false},  // below 0x40
      {"\x81\x7F", false},  {"\x81\xFD", false},  {"\x81\xFF", false},
      {"\x81/", false},     {"\x81.", false},     {"\x81 ", false},
      {std::string("\x81\0", 2), false},  // the end of the name
      {"\xC3\x84", false},  // 0xC3 begins no character
      {"\x7F\x41", false},  {"\xA0\x41", false},  {"\xDF\x41", false}, {"\xFE\x41", false},
      {"AB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(starts_double_byte(c.bytes.c_str()), c.double_byte);
    EXPECT_EQ(char_length(c.bytes.c_str()), c.double_byte ? 2 : 1);
  }
}

TEST(NameBytes, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(ascii_upper('a'), 'A');
  EXPECT_EQ(ascii_upper('z'), 'Z');
  EXPECT_EQ(ascii_upper('{'), '{');
  EXPECT_EQ(ascii_upper(0xE4), 0xE4);
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower(0xC4), 0xC4);
}

}  // namespace
}  // namespace qz::platform
