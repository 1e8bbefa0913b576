#include "platform/dos_wildcard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/long_name_match.h"

namespace qz::platform {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(DosWildcard, NameAndExtensionPartsMatchSeparately) {
  const Case cases[] = {
      {"*.*", "readme.txt", true},
      {"*.*", "Makefile", true},
      {"*.*", "a.b.c", true},
      {"*", "Makefile", true},
      {"*", "readme.txt", false},       // '*' alone: names without a dot
      {"*.txt", "README.TXT", true},    // ASCII case is ignored
      {"*.txt", "a.b.txt", true},       // split at the last dot
      {"*.txt", "txt", false},
      {"a.b.*", "a.b.c", true},
      {"A?.T??", "a.t", true},          // '?' matches none at the end of a part
      {"A?.T??", "ab.tx", true},
      {"A?.T??", "abc.txt", false},
      {"?b", "ab", true},
      {"?b", "b", false},               // ... but not in the middle
      {"*b.c", "ab.c", true},
      {"a*", "abc", true},
      {"a*z", "abcz", true},
      {"a*z", "abc", false},
      {"file.", "file", true},          // an empty extension either way
      {"file", "file.", true},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"x?", "x\x81\x41", true},        // a double-byte character is one
      {"x\x81\x61", "x\x81\x41", false},  // its second byte is never folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosWildcard, NamesLongerThanEightThreeFollowTheLongNameRule) {
  const Case cases[] = {
      {"*", "v1.2.md", true},             // '*' spans dots
      {"*", "changelog", true},
      {"*", "readme.md", false},          // fits 8.3: as above
      {"v1.*", "v1.2.md", true},
      {"*.gz", "changelog.Debian.gz", true},
      {"*.Debian", "changelog.Debian.gz", false},
      {"*.*", "changelog", true},
      {"*.", "changelog", true},
      {"*.", "long.name.txt", false},
      {"chan*.gz", "changelog.Debian.gz", true},
      {"?hangelog", "changelog", true},
      {"changelo?", "changelog", true},
      {"changelog?", "changelog", true},  // nothing at the end
      {"c?angelog", "cangelog", false},
      {"c+", "c+long.name", false},       // '+' is no wildcard here
      {"c+long.name", "C+LONG.NAME", true},
      {"*.md", ".hidden.md", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST(DosWildcard, FitsDosFormCountsBytesAndDots) {
  struct Fit {
    const char* name;
    bool fits;
  };
  const Fit cases[] = {
      {"", true},           {"A", true},           {"ABCDEFGH", true},    {"ABCDEFGHI", false},
      {"A.B", true},        {"ABCDEFGH.TXT", true}, {"ABCDEFGHI.TXT", false}, {"A.TEXT", false},
      {"A.", true},         {".A", false},         {"A.B.C", false},      {"\x95\x41\x95\x41.TXT", true},
      {"\x95\x41\x95\x41\x95\x41\x95\x41\x95\x41", false},  // ten bytes
  };
  for (const Fit& c : cases) {
    EXPECT_EQ(fits_dos_form(c.name, std::strlen(c.name)), c.fits) << c.name;
  }
}

TEST(DosWildcard, KnowsWildcards) {
  EXPECT_TRUE(has_wildcards("*.c"));
  EXPECT_TRUE(has_wildcards("a?"));
  EXPECT_FALSE(has_wildcards("plain.txt"));
}

}  // namespace
}  // namespace qz::platform
