// The stub as a DOS program: self-extracting executables run in a headless
// DOSBox, checked by the files they leave and the exit status they report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfx_fixtures.h"

namespace qz::test {
namespace {

class SfxDosbox : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests need no check of their
  // own.
  void SetUp() override {
    if (dosbox_binary().empty()) GTEST_SKIP() << "dosbox is not installed";
    dir.make_dir("dos");
  }
  // Writes the executable into the DOS drive and runs it.
  DosRun run(const std::string& exe, const std::string& name = "TEST.EXE",
             const std::string& cwd = "") {
    // With `cwd` "OUT" this gives dos/OUT/TEST.EXE, and without it dos/TEST.EXE. The batch file
    // changes to the same directory before it starts the program.
    dir.write("dos/" + (cwd.empty() ? "" : cwd + "/") + name, exe);
    // DOS finds the .EXE by itself, so TEST.EXE is started as TEST.
    std::string command = name.substr(0, name.find('.'));
    DosRun r = run_in_dosbox(dir, "dos", command, cwd);
    // Does not end the test: the result is still returned, with status -1 if none was recorded.
    EXPECT_FALSE(r.timed_out) << "the stub did not finish";
    return r;
  }
  // Takes host paths with forward slashes, while the entries themselves are stored with
  // backslashes.
  std::string file(const std::string& relative) const { return dir.read("dos/" + relative); }
  bool has(const std::string& relative) const { return dir.exists("dos/" + relative); }

  TempDir dir;
};

TEST_F(SfxDosbox, FullVariantExtractsEveryMethodAndItsDirectories) {
  const std::string hello = "Hello from the stub\r\n";
  const std::string large = sample_text(150000, 1);                       // several windows
  const std::string mixed = noise(6000, 2) + sample_text(30000, 3) + noise(3000, 4);  // far matches
  const std::string four = sample_text(40000, 5);
  const Packed large5 = pack(large);
  const Packed mixed5 = pack(mixed);
  const Packed four4 = pack(four, /*small_memory=*/true);
  // Guards the premise of the test: if the encoder chose another method, one of the two decoders
  // would go untried without any sign of it.
  ASSERT_EQ(large5.method, "-qz5-");
  ASSERT_EQ(four4.method, "-qz4-");

  // Entries without a method are stored, and without a CRC they get the right one. Neither DIR nor
  // DIR\SUB exists beforehand, so the stub has to make both.
  DosRun r = run(self_extractor(Variant::full, {
                                                   {"HELLO.TXT", hello},
                                                   {"EMPTY.DAT", ""},
                                                   {"LARGE.TXT", large, large5.method, large5.data},
                                                   {"DIR\\SUB\\MIXED.BIN", mixed, mixed5.method, mixed5.data},
                                                   {"DIR\\FOUR.TXT", four, four4.method, four4.data},
                                               }));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(file("HELLO.TXT"), hello);
  EXPECT_EQ(file("EMPTY.DAT"), "");
  EXPECT_EQ(file("LARGE.TXT"), large);
  EXPECT_EQ(file("DIR/SUB/MIXED.BIN"), mixed);
  EXPECT_EQ(file("DIR/FOUR.TXT"), four);
  EXPECT_NE(r.output.find("qz/L"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  DIR\\SUB\\MIXED.BIN OK\r\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  LARGE.TXT OK\r\n"), std::string::npos) << r.output;
}

TEST_F(SfxDosbox, SmallVariantUsesBaseNamesAndFindsItselfUnderAnotherName) {
  const std::string text = sample_text(20000, 7);
  const Packed text5 = pack(text);
  // The name field says what the archiver wrote; the file was renamed since.
  DosRun r = run(self_extractor(Variant::small,
                                {{"ONE.TXT", "one\r\n"},
                                 {"TWO.TXT", text, text5.method, text5.data},
                                 {"SUB\\THREE.TXT", "three"}},
                                "ORIGINAL.EXE"),
                 "RENAMED.EXE");
  // No ORIGINAL.EXE exists in the directory, so success means that the stub opened its file under
  // the name it was started by.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("qz/S"), std::string::npos) << r.output;
  EXPECT_EQ(file("ONE.TXT"), "one\r\n");
  EXPECT_EQ(file("TWO.TXT"), text);
  // Without directory support the stored directory is not made.
  EXPECT_EQ(file("THREE.TXT"), "three");
  EXPECT_FALSE(has("SUB"));
}

TEST_F(SfxDosbox, StoredPathsStayBelowTheCurrentDirectory) {
  // Running one level below the root makes an escape visible: a file that leaves OUT turns up in
  // the root, where the test can look for it.
  dir.make_dir("dos/OUT");
  DosRun r = run(self_extractor(Variant::full, {{"..\\..\\UP.TXT", "up"},
                                                {"C:\\ROOT.TXT", "root"},
                                                {"\\LEAD\\B.TXT", "b"},
                                                {"X\\.\\Y\\..\\C.TXT", "c"}}),
                 "TEST.EXE", "OUT");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(file("OUT/UP.TXT"), "up");
  EXPECT_EQ(file("OUT/ROOT.TXT"), "root");
  EXPECT_EQ(file("OUT/LEAD/B.TXT"), "b");
  // The dot components are dropped, not resolved: resolving "Y\.." would have given X/C.TXT.
  EXPECT_EQ(file("OUT/X/Y/C.TXT"), "c");
  // These are the places the files would reach if "..", the drive or the leading backslash were
  // followed.
  EXPECT_FALSE(has("UP.TXT"));
  EXPECT_FALSE(has("ROOT.TXT"));
  EXPECT_FALSE(has("LEAD"));
}

TEST_F(SfxDosbox, DamagedAndUnreadableEntriesFailWithoutStoppingTheRest) {
  dir.write("dos/KEEP.TXT", "precious");
  // One entry for each kind of failure, with a good one last to show that the stub goes on. 0x1234
  // stands in place of the computed CRC, and the garbage entry claims 50 bytes but carries twenty
  // 0xFF bytes as its packed data.
  DosRun r = run(self_extractor(Variant::full,
                                {{"CRC.TXT", "content", "-qz0-", "", 0x1234},
                                 {"KEEP.TXT", "replacement"},
                                 {"ADAPT.TXT", "x", "-qz1-", "?"},
                                 {"GARBAGE.TXT", std::string(50, 'x'), "-qz5-", std::string(20, '\xFF')},
                                 {"GOOD.TXT", "good"}}));
  // Status 1 means that single entries failed; a broken header gives 2, as the next test shows.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("  CRC.TXT CRC error\r\n"), std::string::npos) << r.output;
  EXPECT_EQ(file("CRC.TXT"), "content");  // every byte is there; the report says what is wrong
  EXPECT_NE(r.output.find("  KEEP.TXT exists, skipped\r\n"), std::string::npos) << r.output;
  EXPECT_EQ(file("KEEP.TXT"), "precious");
  EXPECT_NE(r.output.find("  ADAPT.TXT unknown method\r\n"), std::string::npos) << r.output;
  EXPECT_FALSE(has("ADAPT.TXT"));
  EXPECT_NE(r.output.find("  GARBAGE.TXT bad data\r\n"), std::string::npos) << r.output;
  EXPECT_FALSE(has("GARBAGE.TXT"));  // a half-made file is removed
  EXPECT_EQ(file("GOOD.TXT"), "good");
  EXPECT_NE(r.output.find("Some files failed"), std::string::npos) << r.output;
}

TEST_F(SfxDosbox, ArchiveCutShortOrBrokenEndsWithAnError) {
  std::string exe = self_extractor(Variant::full, {{"FIRST.TXT", "first"}, {"CUT.TXT", std::string(5000, 'y')}});
  // Takes off the end byte and 2999 of the 5000 data bytes, so the last entry keeps 2001 and
  // FIRST.TXT stays whole.
  exe.resize(exe.size() - 3000);
  DosRun cut = run(exe, "CUT.EXE");
  EXPECT_EQ(cut.status, 1) << cut.output;
  EXPECT_EQ(file("FIRST.TXT"), "first");
  EXPECT_NE(cut.output.find("  CUT.TXT cut short\r\n"), std::string::npos) << cut.output;
  // The bytes that were present are not kept as a partial file.
  EXPECT_FALSE(has("CUT.TXT"));

  std::string broken = self_extractor(Variant::full, {{"H.TXT", "hello"}});
  // Offset 5 is the digit of the method, so "-qz0-" becomes "-qz1-" while the stored sum stays one
  // too low. Status 2, not the "unknown method" of status 1, shows that the checksum is tested
  // before the method.
  broken[entries_at(Variant::full) + 5] ^= 1;  // the checksum no longer holds
  DosRun b = run(broken, "BROKEN.EXE");
  EXPECT_EQ(b.status, 2) << b.output;
  EXPECT_NE(b.output.find("Broken archive"), std::string::npos) << b.output;
  EXPECT_FALSE(has("H.TXT"));
}

}  // namespace
}  // namespace qz::test
