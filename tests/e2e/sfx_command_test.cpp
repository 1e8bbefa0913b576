// The S command end to end: the executable's layout (header, patched stub,
// level-0 entries with unchanged packed data), entries left out, the name
// and place of the executable, and the question when it exists.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "sfx_fixtures.h"

namespace qz::test {
namespace {

// One entry of an archive as stored, any header level.
struct RawEntry {
  // Both branches of parse_entries overwrite this. The value -1 matches no level a header can
  // carry, since the level is read as an unsigned byte.
  int level = -1;
  std::string method;
  std::string path;    // as stored (level 0: the whole path; else the base name)
  std::string packed;  // the packed data
  uint16_t crc = 0;
};

// Builds the number from the highest byte down, so the bytes 34 12 read with `bytes` = 2 give
// 0x12, then 0x1234. The cast keeps a byte of 0x80 or more from being sign-extended over the bytes
// already gathered. The caller must see to it that `at + bytes` lies within the string.
uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The entries from `at` up to the end byte; the end byte must be the last.
std::vector<RawEntry> parse_entries(const std::string& file, size_t at) {
  std::vector<RawEntry> entries;
  // The first byte of a header is its size (level 2: the low byte of the size), so a zero there
  // can only be read as the end byte.
  while (at < file.size() && file[at] != 0) {
    RawEntry e;
    // The level sits at offset 20 in every layout handled here, so it can be read before the
    // layout is known.
    e.level = static_cast<unsigned char>(file[at + 20]);
    e.method = file.substr(at + 2, 5);
    uint32_t packed = le(file, at + 7, 4);
    size_t header = 0;
    // Level 2 states the size of the whole header, extended headers included, in its first two
    // bytes. The path stays empty for such an entry.
    if (e.level == 2) {
      header = le(file, at, 2);
      e.crc = static_cast<uint16_t>(le(file, at + 21, 2));
    } else {
      // The size byte counts neither itself nor the checksum byte after it, hence the `s + 2`
      // below.
      const size_t s = static_cast<unsigned char>(file[at]);
      const size_t n = static_cast<unsigned char>(file[at + 21]);
      e.path = file.substr(at + 22, n);
      e.crc = static_cast<uint16_t>(le(file, at + 22 + n, 2));
      header = s + 2;
      if (e.level == 1) {  // the packed-size field counts the extended headers
        // The last two bytes of each header give the size of the next, and zero ends the chain.
        // With s = 30 the base header takes 32 bytes; a size of 8 at offset 30 makes `header` 40,
        // and a zero at offset 38 stops there. A packed-size field of 108 then means 100 bytes of
        // data.
        for (size_t size = le(file, at + s, 2); size != 0; size = le(file, at + header - 2, 2)) header += size;
        packed -= static_cast<uint32_t>(header - (s + 2));
      }
    }
    e.packed = file.substr(at + header, packed);
    entries.push_back(e);
    at += header + packed;
  }
  // Fails both when the end byte is missing (`at` equals the size) and when bytes follow it.
  // EXPECT is needed because an ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(at + 1, file.size()) << "no end byte after the last entry";
  return entries;
}

// A stored entry relabelled with another method (its data means nothing).
std::string entry_with_method(const std::string& path, const std::string& data, const std::string& method) {
  std::string e = stored_entry(path, data);
  // Old and new method both take five characters, so the header keeps its size and no other field
  // moves.
  e.replace(2, 5, method);
  unsigned sum = 0;
  // The checksum covers the e[0] bytes that start at offset 2. It is summed again so that the
  // method is the only thing a reader can object to.
  for (size_t i = 2; i < static_cast<size_t>(static_cast<unsigned char>(e[0])) + 2; ++i) {
    sum += static_cast<unsigned char>(e[i]);
  }
  e[1] = static_cast<char>(sum & 0xFF);
  return e;
}

// A stored level-2 entry, whose base name may be longer than a level-0
// header can hold.
std::string level2_stored_entry(const std::string& name, const std::string& data) {
  std::string h(2, '\0');  // the total size, set below
  h += "-qz0-";
  put_le(h, static_cast<uint32_t>(data.size()), 4);
  put_le(h, static_cast<uint32_t>(data.size()), 4);
  put_le(h, 800000000u, 4);
  h.push_back(0x20);
  h.push_back(2);
  put_le(h, crc16_arc(data), 2);
  h.push_back('M');
  // An extended header's size counts its type byte, its data and the two-byte size that follows,
  // so a name of 240 characters gives 243. By the same count the CRC header below is 1 + 2 + 2 =
  // 5.
  put_le(h, static_cast<uint32_t>(name.size() + 3), 2);
  h.push_back(0x01);
  h += name;
  put_le(h, 5, 2);
  h.push_back(0x00);
  const size_t crc_at = h.size();
  put_le(h, 0, 2);
  put_le(h, 0, 2);
  // A total that is a multiple of 256 would put zero in the first byte, which reads as the end of
  // the archive. A 222-character name makes 256 bytes and is padded to 257. This must come before
  // the size is written.
  if (h.size() % 256 == 0) h.push_back(0);
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>(h.size() >> 8);
  // Taken over the finished header, size included, while the CRC field still holds zero; only then
  // is the field filled in.
  const uint16_t crc = crc16_arc(h);
  h[crc_at] = static_cast<char>(crc & 0xFF);
  h[crc_at + 1] = static_cast<char>(crc >> 8);
  return h + data;
}

// Each test gets its own fixture object and so its own directory, which the command runs in;
// relative names in the tests refer to it.
class SfxCommand : public ::testing::Test {
 protected:
  RunResult qz(const std::vector<std::string>& args, std::vector<KeyStep> keys = {}) {
    RunOptions options;
    options.cwd = dir.path();
    options.keys = std::move(keys);
    return run_on_terminal(args, options);
  }
  bool no_temporary_files() const {
    for (const std::string& name : dir.list()) {
      if (name.find("QZTMP") != std::string::npos) return false;
    }
    return true;
  }
  TempDir dir;
};

TEST_F(SfxCommand, WithoutPathsTheSmallStubCarriesBaseNames) {
  dir.write("ARC.ECS", stored_archive({{"DIR/SUB/A.TXT", "aaa"}, {"B.TXT", "bb"}}));
  RunResult r = qz({"s", "ARC"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string exe = dir.read("ARC.EXE");
  // Stops the test before the substr and parse calls below work on a file that ends within the
  // stub.
  ASSERT_GT(exe.size(), entries_at(Variant::small));
  EXPECT_EQ(exe.substr(0, kExeHeader), stub_header(Variant::small));
  EXPECT_EQ(exe.substr(kExeHeader, kSmallImage), stub_image(Variant::small, "ARC.EXE"));
  std::vector<RawEntry> entries = parse_entries(exe, entries_at(Variant::small));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "A.TXT");
  EXPECT_EQ(entries[0].packed, "aaa");
  EXPECT_EQ(entries[0].level, 0);
  EXPECT_EQ(entries[1].path, "B.TXT");
  EXPECT_NE(r.err.find("Extract"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("ARC.ECS"), stored_archive({{"DIR/SUB/A.TXT", "aaa"}, {"B.TXT", "bb"}}));
}

TEST_F(SfxCommand, WithPathsTheFullStubKeepsDirectories) {
  dir.write("ARC.ECS", stored_archive({{"DIR/SUB/A.TXT", "aaa"}}));
  RunResult r = qz({"s", "-x", "ARC"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string exe = dir.read("ARC.EXE");
  EXPECT_EQ(exe.substr(0, kExeHeader), stub_header(Variant::full));
  EXPECT_EQ(exe.substr(kExeHeader, kFullImage), stub_image(Variant::full, "ARC.EXE"));
  std::vector<RawEntry> entries = parse_entries(exe, entries_at(Variant::full));
  ASSERT_EQ(entries.size(), 1u);
  // 3 + 1 + 3 + 1 + 5 characters. The two separator bytes, at 3 and 7, are left unchecked below.
  // The size is asserted first so that the substr calls stay in range.
  ASSERT_EQ(entries[0].path.size(), 13u);
  EXPECT_EQ(entries[0].path.substr(0, 3), "DIR");
  EXPECT_EQ(entries[0].path.substr(4, 3), "SUB");
  EXPECT_EQ(entries[0].path.substr(8), "A.TXT");
}

TEST_F(SfxCommand, HigherLevelEntriesBecomeLevelZeroWithTheSamePackedData) {
  const std::string text = sample_text(30000, 11);
  dir.write("TEXT.TXT", text);
  dir.write("NOTE.TXT", "n");
  for (const char* level : {"-h1", "-h2"}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(qz({"a", level, "SRC", "TEXT.TXT", "NOTE.TXT"}).exit_code, 0);
    const std::vector<RawEntry> source = parse_entries(dir.read("SRC.ECS"), 0);
    ASSERT_EQ(source.size(), 2u);
    ASSERT_EQ(source[0].method, "-qz5-");
    // On the second pass SRC.EXE is still there from the first, and -m replaces it without a
    // question.
    ASSERT_EQ(qz({"s", "-m", "SRC"}).exit_code, 0);
    const std::vector<RawEntry> made = parse_entries(dir.read("SRC.EXE"), entries_at(Variant::small));
    ASSERT_EQ(made.size(), 2u);
    // Paths are not compared with the source, because parse_entries leaves them empty for level 2.
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(made[i].level, 0);
      EXPECT_EQ(made[i].method, source[i].method);
      EXPECT_EQ(made[i].crc, source[i].crc);
      EXPECT_EQ(made[i].packed, source[i].packed);
    }
    EXPECT_EQ(made[0].path, "TEXT.TXT");
    // Lets the second pass make a new archive instead of working on the level-1 one.
    std::remove((dir / "SRC.ECS").c_str());
  }
}

TEST_F(SfxCommand, EntriesTheStubCannotReadAreLeftOut) {
  // One readable entry among three that are not. A level-0 header needs 22 bytes beside the name
  // in what its size byte counts, so 240 characters would make 262, above the limit of 255; 233 is
  // the longest that fits.
  dir.write("ARC.ECS", entry_with_method("ONE.TXT", "?", "-qz1-") + stored_entry("TWO.TXT", "two") +
                           entry_with_method("SIX.TXT", "?", "-lz5-") +
                           level2_stored_entry(std::string(240, 'L'), "long") + std::string(1, '\0'));
  RunResult r = qz({"s", "ARC"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" : unknown method\n"), std::string::npos) << r.err;
  // A name that a level-0 header cannot hold leaves that entry out only.
  EXPECT_NE(r.err.find(" : name too long for a level-0 header\n"), std::string::npos) << r.err;
  std::vector<RawEntry> entries = parse_entries(dir.read("ARC.EXE"), entries_at(Variant::small));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "TWO.TXT");

  // Nothing the stub can read: no executable at all, and no question about
  // one that is there.
  dir.write("NONE.ECS", entry_with_method("ONE.TXT", "?", "-qz2-") + std::string(1, '\0'));
  qz({"s", "NONE"});
  EXPECT_FALSE(dir.exists("NONE.EXE"));
  EXPECT_TRUE(no_temporary_files());
  dir.write("NONE.EXE", "old program");
  // No key is scripted here, so a question would show up in the error output.
  RunResult again = qz({"s", "NONE"});
  EXPECT_EQ(again.err.find("overwrite?"), std::string::npos) << again.err;
  EXPECT_EQ(dir.read("NONE.EXE"), "old program");
  EXPECT_TRUE(no_temporary_files());
}

TEST_F(SfxCommand, TheNameIsCutToEightCharactersAndFollowsTheBaseDirectory) {
  dir.write("DIR/LONGARCHIVENAME.DAT", stored_archive({{"A.TXT", "a"}}));
  ASSERT_EQ(qz({"s", "DIR/LONGARCHIVENAME.DAT"}).exit_code, 0);
  const std::string exe = dir.read("LONGARCH.EXE");  // in the current directory
  // The eight characters, ".EXE" and the NUL fill the 13-byte field exactly. The explicit length
  // keeps the NUL in the expected string.
  EXPECT_EQ(exe.substr(kExeHeader + kImageNameAt, kImageNameField), std::string("LONGARCH.EXE\0", 13));

  dir.make_dir("OUT");
  ASSERT_EQ(qz({"s", "DIR/LONGARCHIVENAME.DAT", "OUT/", "*.*"}).exit_code, 0);
  EXPECT_TRUE(dir.exists("OUT/LONGARCH.EXE"));
}

TEST_F(SfxCommand, TheExecutableGetsAnUpperCaseDosName) {
  dir.write("work.ecs", stored_archive({{"A.TXT", "a"}}));
  ASSERT_EQ(qz({"s", "work"}).exit_code, 0);
  // The listing shows the case of the name as stored, while opening WORK.EXE would also succeed
  // for a lower-case file on a file system that ignores case.
  std::vector<std::string> names = dir.list();
  EXPECT_NE(std::find(names.begin(), names.end(), "WORK.EXE"), names.end());
  const std::string exe = dir.read("WORK.EXE");
  EXPECT_EQ(exe.substr(kExeHeader + kImageNameAt, kImageNameField), std::string("WORK.EXE\0\0\0\0\0", 13));
}

TEST_F(SfxCommand, AnExistingExecutableIsReplacedOnlyWhenAllowed) {
  dir.write("ARC.ECS", stored_archive({{"A.TXT", "a"}}));
  dir.write("ARC.EXE", "old program");
  RunResult no = qz({"s", "ARC"}, {{"overwrite?", "n"}});
  EXPECT_NE(no.err.find("ARC.EXE : already exists\n"), std::string::npos) << no.err;
  EXPECT_EQ(dir.read("ARC.EXE"), "old program");
  EXPECT_TRUE(no_temporary_files());

  RunResult yes = qz({"s", "ARC"}, {{"overwrite?", "y"}});
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  // "MZ" opens a DOS executable and the old contents start with "ol", so two bytes are enough to
  // tell them apart.
  EXPECT_EQ(dir.read("ARC.EXE").substr(0, 2), "MZ");

  dir.write("ARC.EXE", "old program");
  RunResult quiet = qz({"s", "-m", "ARC"});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("overwrite?"), std::string::npos) << quiet.err;
  EXPECT_EQ(dir.read("ARC.EXE").substr(0, 2), "MZ");
}

// What the archiver makes, run where it is meant to run.
TEST_F(SfxCommand, TheExecutableExtractsUnderDos) {
  if (dosbox_binary().empty()) GTEST_SKIP() << "dosbox is not installed";
  const std::string text = sample_text(90000, 13);
  dir.write("src/TEXT.TXT", text);
  dir.write("src/SUB/NOTE.TXT", "note\r\n");
  ASSERT_EQ(qz({"a", "-x", "-r", "ARC", "src/", "*.*"}).exit_code, 0);
  dir.make_dir("dos");
  // The executable goes straight into the directory that becomes drive C:, so the files it
  // extracts are found under dos/ afterwards.
  ASSERT_EQ(qz({"s", "-x", "ARC", "dos/", "*.*"}).exit_code, 0);
  DosRun r = run_in_dosbox(dir, "dos", "ARC");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(dir.read("dos/TEXT.TXT"), text);
  EXPECT_EQ(dir.read("dos/SUB/NOTE.TXT"), "note\r\n");
}

}  // namespace
}  // namespace qz::test
