#include "platform/dos_wildcard.h"

#include <gtest/gtest.h>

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

TEST(DosWildcard, KnowsWildcards) {
  EXPECT_TRUE(has_wildcards("*.c"));
  EXPECT_TRUE(has_wildcards("a?"));
  EXPECT_FALSE(has_wildcards("plain.txt"));
}

}  // namespace
}  // namespace qz::platform
