// One damaged byte never makes a command drop entries.  A size byte below
// 20 (or 0) in the middle of an archive reads as its end; when more than
// padding or a seal follows that end, T reports it (status 1) and every
// changing command stops with the broken-archive error before anything is
// replaced (status 2, the archive untouched).  A damaged first header is
// passed over as a prefix, and T of an .ECS archive notes that with status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "add_fixtures.h"
#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

using Names = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Long enough for a seal's tail: the entries behind the fourth take more
// than the 256 bytes the seal test reads.
const Entries kEntries = {{"ONE.TXT", "first\n"},  {"TWO.TXT", "second\n"},
                          {"THREE.TXT", "third\n"}, {"FOUR.TXT", "fourth\n"},
                          {"FIVE.TXT", "fifth\n"},  {"SIX.TXT", std::string(300, '6')}};
constexpr const char* kDataAfterEnd = "Data after the end of the archive : ARC.ECS\n";
constexpr const char* kBroken = "Broken archive : ARC.ECS\n";

// Where the entry `index` of kEntries begins.
size_t offset_of(size_t index) {
  size_t at = 0;
  for (size_t i = 0; i < index; ++i) at += stored_entry(kEntries[i].first, kEntries[i].second).size();
  return at;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class DamagedHeaders : public ::testing::Test {
 protected:
  RunResult qz(const std::vector<std::string>& args) { return run_qz(args, {.cwd = dir_.path()}); }
  // The archive of kEntries with the size byte of the fourth header set.
  std::string with_size_byte(char value) {
    std::string archive = stored_archive(kEntries);
    archive[offset_of(3)] = value;
    return archive;
  }
  void expect_nothing_left_over() {
    for (const std::string& name : dir_.list()) EXPECT_EQ(name.find("QZTMP"), std::string::npos) << name;
  }
  TempDir dir_;
};

TEST_F(DamagedHeaders, TestReportsTheDataAfterAnEarlyEnd) {
  for (char size_byte : {'\0', '\x05', '\x13'}) {
    SCOPED_TRACE(static_cast<int>(size_byte));
    dir_.write("ARC.ECS", with_size_byte(size_byte));
    RunResult r = qz({"t", "ARC", "*.*"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "ONE.TXT\nTWO.TXT\nTHREE.TXT\n");  // the entries before the damage
    EXPECT_TRUE(ends_with(r.err, kDataAfterEnd)) << r.err;
  }
}

TEST_F(DamagedHeaders, EveryChangingCommandStopsBeforeReplacingTheArchive) {
  dir_.write("NEW.TXT", "a new file\n");
  dir_.write("ONE.TXT", "a newer first file\n");
  dir_.set_mtime("ONE.TXT", 2000000000);
  const std::vector<std::vector<std::string>> runs = {
      {"a", "ARC", "NEW.TXT"}, {"u", "ARC", "NEW.TXT"}, {"m", "ARC", "NEW.TXT"},
      {"f", "ARC", "ONE.TXT"}, {"d", "ARC", "ONE.TXT"}, {"d", "ARC", "NONE.TXT"},
  };
  for (char size_byte : {'\0', '\x05'}) {
    const std::string damaged = with_size_byte(size_byte);
    for (const auto& args : runs) {
      SCOPED_TRACE(args[0] + " " + args[2] + " with a size byte " + std::to_string(size_byte));
      dir_.write("ARC.ECS", damaged);
      RunResult r = qz(args);
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_TRUE(ends_with(r.err, kBroken)) << r.err;
      EXPECT_EQ(dir_.read("ARC.ECS"), damaged);
      EXPECT_TRUE(dir_.exists("NEW.TXT"));  // M moved nothing
      expect_nothing_left_over();
    }
  }
}

TEST_F(DamagedHeaders, PaddedArchivesWorkAsBefore) {
  for (const std::string& padding : {std::string(1, '\x1A'), std::string(300, '\0'), std::string("\x1A\0\0\x1A", 4)}) {
    SCOPED_TRACE(padding.size());
    const std::string padded = stored_archive(kEntries) + padding;
    dir_.write("ARC.ECS", padded);
    RunResult r = qz({"t", "ARC", "*.*"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("Data after"), std::string::npos) << r.err;
    r = qz({"d", "ARC", "SIX.TXT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    WalkedArchive w = walk_archive(dir_.read("ARC.ECS"));
    ASSERT_TRUE(w.well_formed);
    EXPECT_EQ(paths_of(w), (Names{"ONE.TXT", "TWO.TXT", "THREE.TXT", "FOUR.TXT", "FIVE.TXT"}));
  }
}

TEST_F(DamagedHeaders, ASealOrItsTrailerAfterTheEndIsNoDamage) {
  const std::string body = stored_archive(kEntries);
  dir_.write("ARC.ECS", sealed(body));
  RunResult r = qz({"t", "ARC", "*.*"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("The archive's seal is intact\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Data after"), std::string::npos) << r.err;

  // A trailer that ends in the mark but does not check out: as before, no
  // seal, and no report either.
  std::string tampered = sealed(body);
  tampered[tampered.size() - 12] ^= 1;
  dir_.write("ARC.ECS", tampered);
  r = qz({"t", "ARC", "*.*"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("seal"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Data after"), std::string::npos) << r.err;

  // Damage before the seal is still damage.
  std::string damaged = sealed(with_size_byte('\x05').substr(0, body.size()));
  dir_.write("ARC.ECS", damaged);
  r = qz({"t", "ARC", "*.*"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find(kDataAfterEnd), std::string::npos) << r.err;
}

TEST_F(DamagedHeaders, ADamagedFirstHeaderPassedOverIsNotedWithStatusOne) {
  std::string archive = stored_archive(kEntries);
  archive[1] ^= 0x55;  // the first header's checksum
  dir_.write("ARC.ECS", archive);
  dir_.write("ARC.EXE", archive);
  RunResult r = qz({"t", "ARC", "*.*"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("the archive data begins after other data"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "TWO.TXT\nTHREE.TXT\nFOUR.TXT\nFIVE.TXT\nSIX.TXT\n");
  // A self-extractor's name: other data first is what it is made of.
  r = qz({"t", "ARC.EXE", "*.*"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("the archive data begins after other data"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qz::test
