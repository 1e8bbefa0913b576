/*
 * Checks which names is_stored_type accepts, first by its built-in patterns and then with those of
 * g_settings.store_list, and that note_entry_time keeps a maximum. The inputs and results live in
 * globals, so each test sets them before its first call.
 */
#include <gtest/gtest.h>

#include "format/entry_header.h"
#include "ops/add.h"
#include "ops/archive_time.h"
#include "shared/run_state.h"
#include "shared/settings.h"

namespace qz {
namespace {

struct Case {
  const char* name;
  bool stored;
};

void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(is_stored_type(c->name), c->stored);
  }
}

TEST(IsStoredType, BuiltInPatternsCoverTheWholeExtension) {
  g_settings = Settings{};
  // Only the text after the last dot counts, in either case, and it must match in full: "A.B.PNG"
  // passes, while "JPG" has no extension at all.
  const Case cases[] = {
      {"PHOTO.JPG", true},  {"SONG.MP3", true}, {"OLD.ECS", true},  {"photo.jpg", true},
      {"A.B.PNG", true},    {"NOTES.TXT", false}, {"JPG", false},   {"A.JPGX", false},
      {"A.JP", false},      {"", false},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(IsStoredType, TheStoreListAddsPatternsWithWildcards) {
  g_settings = Settings{};
  g_settings.store_list = {"R?W", "DAT"};
  // '?' stands for exactly one character, so "RW" does not match "R?W".
  const Case cases[] = {
      {"X.RAW", true}, {"X.ROW", true}, {"X.DAT", true}, {"X.RW", false}, {"X.TXT", false},
  };
  check(std::begin(cases), std::end(cases));
  // An empty pattern (option z with nothing after the dot) takes the files
  // without an extension.
  g_settings.store_list = {""};
  EXPECT_TRUE(is_stored_type("README"));
  EXPECT_FALSE(is_stored_type("README.TXT"));
  g_settings = Settings{};
}

TEST(ArchiveTime, TheNewestEntryTimeOnlyRises) {
  g_run.newest_time = 0;
  // The -5 needs a signed comparison; taken as unsigned it would exceed 900.
  for (int32_t time : {500, 300, 900, -5}) {
    g_entry.time = time;
    note_entry_time(g_entry);
  }
  EXPECT_EQ(g_run.newest_time, 900);
  g_run.newest_time = 0;
}

}  // namespace
}  // namespace qz
