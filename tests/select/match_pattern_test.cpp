#include <gtest/gtest.h>

#include <string>

#include "select/file_args.h"
#include "shared/settings.h"

namespace qz {
namespace {

// What a match leaves of the name: nullptr for no match, "" when it covers
// the whole name.
struct Case {
  const char* pattern;
  const char* name;
  const char* rest;
};

void check_cases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string("pattern \"") + c->pattern + "\" name \"" + c->name + "\"");
    const char* result = match_pattern(c->pattern, c->name);
    if (c->rest == nullptr) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_STREQ(result, c->rest);
      EXPECT_GE(result, c->name);
    }
  }
}

class MatchPattern : public ::testing::Test {
 protected:
  void SetUp() override { g_settings.case_mode = 0; }
  void TearDown() override { g_settings.case_mode = 0; }
};

TEST_F(MatchPattern, StarsPlusAndDots) {
  const Case cases[] = {
      {"*.*", "FILE.TXT", ""},
      {"*.*", "FILE", ""},           // the dot matches a missing extension
      {"*.*", "DIR/FILE", "/FILE"},  // '*' stops at '/'
      {"*", "FILE", ""},
      {"*", "FILE.TXT", ".TXT"},     // a lone '*' stops at the dot
      {"*X", "FILEX", nullptr},      // '*' has eaten the X already
      {"*X", "X", nullptr},
      {"*.TXT", "A.TXT", ""},
      {"*.TXT", "A.DOC", nullptr},
      {"*.C", "A.C", ""},
      {"*.C", "A.B", nullptr},
      {"+", "A.B.C", ""},
      {"+", "DIR/A.B", "/A.B"},      // '+' stops at '/'
      {"DIR/+", "DIR/A.B", ""},
      {"+/*.*", "DIR/A.B", ""},
      {"FILE.", "FILE", ""},         // a pattern dot before the end
      {"FILE.", "FILE.TXT", "TXT"},
      {"DIR./X", "DIR/X", ""},       // and before a '/'
      {"FILE.TXT", "FILE.TXT", ""},
      {"FILE.TXT", "FILE.TX", nullptr},  // the end of the name is no match
      {"FILE", "FILE.TXT", ".TXT"},      // the caller decides what counts
      {"", "FILE", "FILE"},
      {"", "", ""},
  };
  check_cases(std::begin(cases), std::end(cases));
}

TEST_F(MatchPattern, QuestionMarks) {
  const Case cases[] = {
      {"?", "A", ""},
      {"?", "", ""},                     // nothing at the end
      {"??", "A.B", ".B"},               // nothing before a '.'
      {"????????", "ABCDEFGH", ""},
      {"????????", "ABC", ""},
      {"????????", "ABCDEFGHI", nullptr},  // a long name must be covered whole
      {"????????.???", "README.TX", ""},
      {"????????.???", "AUTOEXEC.BAT", ""},
      {"????????.???", "NAME", ""},
      {"?/X", "/X", ""},                 // nothing before a '/'
      {"A?C", "ABC", ""},
      {"A?C", "AC", nullptr},            // '?' takes the C: nothing only at '.', '/' or the end
      {"A?C", "AXYC", nullptr},
      {"??", "\x95\x41", ""},            // a double-byte character takes two '?'
      {"?", "\x95\x41", "\x41"},
  };
  check_cases(std::begin(cases), std::end(cases));
}

// A name component that does not fit 8.3 is matched the way systems with
// long names treat these patterns; one that fits keeps the rule above.
TEST_F(MatchPattern, LongNamesMatchTheWayLongNameSystemsDo) {
  const Case cases[] = {
      {"*.*", "V1.2.MD", ""},                 // '*' spans dots
      {"*.*", "CHANGELOG.DEBIAN.GZ", ""},
      {"*.*", "CHANGELOG", ""},               // nine letters, no dot
      {"*.*", ".BASHRC", ""},
      {"+", "CHANGELOG.DEBIAN.GZ", ""},
      {"*", "V1.2.MD", ""},
      {"*", "README.MD", ".MD"},              // fits 8.3: '*' stops at the dot
      {"*", "README.MARKDOWN", ""},
      {"*.gz", "changelog.Debian.gz", ""},    // the extension follows the last dot
      {"*.GZ", "SUB.TAR.GZ", ""},
      {"*.Debian", "changelog.Debian.gz", nullptr},
      {"*.md", "V1.2.MD", ""},
      {"*.md", "NOTES.MD", ""},
      {"v1.*", "V1.2.MD", ""},
      {"*.TAR.*", "X.TAR.GZ", ""},
      {"CHANGE*", "CHANGELOG.DEBIAN.GZ", ""},
      {"*LOG*", "CHANGELOG.DEBIAN.GZ", ""},
      {"*LOG", "CHANGELOG.DEBIAN.GZ", nullptr},
      {"?1.2.MD", "V1.2.MD", ""},             // '?' takes one character
      {"V1?2.MD", "V1.2.MD", ""},             // a dot too
      {"??????????", "CHANGELOG", ""},        // or nothing at the end
      {"????????", "CHANGELOG", nullptr},
      {"CHANGELOG.", "CHANGELOG", ""},        // a pattern dot matches a missing extension
      {"CHANGELOG", "CHANGELOG", ""},
      {"changelog.debian.gz", "CHANGELOG.DEBIAN.GZ", ""},
      {"CHANGELOG.DEBIAN", "CHANGELOG.DEBIAN.GZ", nullptr},  // never a part of it
      // Component by component: each keeps its own rule.
      {"*.*/*.*", "LONG.DIR.NAME/A.B.C", ""},
      {"*/*.*", "DIR/A.B.C", ""},
      {"*.*", "LONG.DIR.NAME/A.C", "/A.C"},  // '/' is never spanned
      {"+", "LONG.DIR.NAME/A.C", "/A.C"},
      {"*.GZ/X", "DOCS.TAR.GZ/X", ""},
      {"DOCS/*.GZ", "DOCS/SUB.TAR.GZ", ""},
      {"\x95\x41*", "\x95\x41LONGNAME.TXT", ""},  // double-byte characters exactly
      {"\x95\x61*", "\x95\x41LONGNAME.TXT", nullptr},
  };
  check_cases(std::begin(cases), std::end(cases));

  g_settings.case_mode = 1;
  const Case exact[] = {
      {"*.gz", "changelog.Debian.gz", ""},
      {"*.GZ", "changelog.Debian.gz", nullptr},
  };
  check_cases(std::begin(exact), std::end(exact));
}

TEST_F(MatchPattern, DoubleByteCharactersCompareExactly) {
  const Case cases[] = {
      {"\x95\x41.TXT", "\x95\x41.TXT", ""},
      {"\x95\x61.TXT", "\x95\x41.TXT", nullptr},  // the second byte is never folded
      {"\x95\x41", "\x95\x42", nullptr},
      {"\x95\x41", "\x95", nullptr},              // the name ends inside the character
      {"*", "\x95\x5C", ""},                   // never taken apart by '*'
      {"\x95\x5C.*", "\x95\x5C.TXT", ""},
      {"A\x95", "A\x95\x41", "\x41"},            // a lead byte standing last in the pattern
      // A lead byte before a byte that cannot be a second byte is a byte of
      // its own, as in UTF-8 names: it never swallows a '.' or a '/'.
      {"*", "\x95\x2E", "\x2E"},
      {"*.*", "\x95\x2EX", ""},
      {"+", "DIR\x84/X", "/X"},
      {"DIR\x84/*.*", "DIR\x84/X.TXT", ""},
      {"\x84.TXT", "\x84.TXT", ""},
      {"\x84?", "\x84\x3F", ""},
  };
  check_cases(std::begin(cases), std::end(cases));
}

TEST_F(MatchPattern, LetterCaseFollowsTheCaseMode) {
  const Case folded[] = {
      {"file.txt", "FILE.TXT", ""},
      {"FILE.TXT", "file.txt", ""},
      {"dir/*.c", "DIR/X.C", ""},
      {"[", "{", nullptr},  // only the letters a to z fold
      {"@", "`", nullptr},
  };
  check_cases(std::begin(folded), std::end(folded));

  g_settings.case_mode = 1;
  const Case exact[] = {
      {"file.txt", "FILE.TXT", nullptr},
      {"FILE.TXT", "FILE.TXT", ""},
      {"*.c", "X.C", nullptr},
  };
  check_cases(std::begin(exact), std::end(exact));

  g_settings.case_mode = 2;  // only 1 makes matching exact
  const Case lower[] = {{"file.txt", "FILE.TXT", ""}};
  check_cases(std::begin(lower), std::end(lower));
}

TEST_F(MatchPattern, LengthLimitedPatternUsesOnlyItsPrefix) {
  EXPECT_STREQ(match_pattern("DIR/*.C", 4, "DIR/SUB/A.C"), "SUB/A.C");
  EXPECT_EQ(match_pattern("DIR/*.C", 4, "OTHER/A.C"), nullptr);
  EXPECT_STREQ(match_pattern("DIR/*.C", 0, "X"), "X");
}

}  // namespace
}  // namespace qz
