// A large file's blocks coded on a thread of their own while its match
// search is split: the archive, both streams and the status are those of
// one thread for files that pay, that barely pay and that are stored after
// all; a read error and a full disk end the run with the very lines of one
// thread; Ctrl-C at a write leaves the old archive and nothing else.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "fault_fixtures.h"
#include "support/qz_test.h"
#include "thread_fixtures.h"

namespace qz::test {
namespace {

// The error stream of a run on MANY.ECS as it reads for ONE.ECS.
std::string as_one(std::string err) {
  for (size_t at = err.find("MANY.ECS"); at != std::string::npos; at = err.find("MANY.ECS")) {
    err.replace(at, 8, "ONE.ECS");
  }
  return err;
}

TEST(BlockCoderThread, FilesThatPayBarelyPayOrAreStoredGiveTheArchiveOfOneThread) {
  TempDir dir;
  // Noise grows by a few tenths of a per cent: stored, the budget running
  // out in the last block or the one before.  Noise with a little text
  // behind it pays by a little, its last blocks written in step.
  dir.write("T/NOISE.DAT", noise(1, (3 << 20) + 77));
  dir.write("T/NOISE2.DAT", noise(2, (1 << 20) + 4000));
  dir.write("T/BARELY.DAT", noise(3, 1500000) + varied_text(4, 40000));
  dir.write("T/TEXTNOISE.DAT", varied_text(5, 400000) + noise(6, 1800000));
  dir.write("T/TEXT.DAT", varied_text(7, (2 << 20) + 1));
  for (const char* name : {"T/NOISE.DAT", "T/NOISE2.DAT", "T/BARELY.DAT", "T/TEXTNOISE.DAT", "T/TEXT.DAT"}) {
    dir.set_mtime(name, 900000000);
  }
  const RunResult one = run_qz({"a", "../ONE.ECS", "*.*"}, with_threads(dir / "T", "1"));
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const std::string archive = dir.read("ONE.ECS");
  // Both kinds of entry are there: stored and packed.
  const RunResult listing = run_qz({"l", "ONE.ECS", "*.*"}, with_threads(dir.path(), "1"));
  EXPECT_NE(listing.out.find("-qz0-"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("-qz5-"), std::string::npos) << listing.out;
  for (const char* threads : {"2", "3", "8", "16"}) {
    SCOPED_TRACE(std::string("QZ_THREADS=") + threads);
    const RunResult many = run_qz({"a", "../MANY.ECS", "*.*"}, with_threads(dir / "T", threads));
    EXPECT_EQ(many.exit_code, one.exit_code);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(as_one(many.err), one.err);
    EXPECT_TRUE(dir.read("MANY.ECS") == archive) << "archives differ";
    std::remove((dir / "MANY.ECS").c_str());
  }
}

// A read that fails in the middle of a large file: the same marks, the same
// message and status as one thread, the old archive as it was, no
// temporary file.
TEST(BlockCoderThread, AReadErrorEndsTheRunAsWithOneThread) {
  TempDir dir, marks;
  dir.write("OLD.TXT", varied_text(8, 4000));
  ASSERT_EQ(run_qz({"a", "A.ECS", "OLD.TXT"}, with_threads(dir.path(), "1")).exit_code, 0);
  const std::string old_archive = dir.read("A.ECS");
  // 1.3 MB of text with noise inside: a read every 8 KiB, 159 in all, and
  // a mark every two or three of them, so that a mark shown too late or
  // too early shows.
  dir.write("BIG.DAT", varied_text(9, 700000) + noise(10, 100000) + varied_text(11, 500000));
  for (int n : {1, 2, 13, 30, 57, 81, 94, 100, 120, 141, 158, 159}) {
    SCOPED_TRACE("read " + std::to_string(n) + " fails");
    RunResult results[2];
    for (int k = 0; k < 2; ++k) {
      RunOptions o = with_threads(dir.path(), k == 0 ? "1" : "6");
      o.env.push_back({"QZ_FAULT_CUT", "read:" + std::to_string(n) + ":fail"});
      o.env.push_back({"QZ_FAULT_PATH", "BIG.DAT"});
      o.env.push_back({"QZ_FAULT_MARK", marks / "cut"});
      preload(o, QZ_FAULT_SHIM);
      results[k] = run_qz({"a", "A.ECS", "BIG.DAT"}, o);
      const RunResult& r = results[k];
      ASSERT_FALSE(r.timed_out);
      ASSERT_TRUE(marks.exists("cut")) << "no such read";
      std::remove((marks / "cut").c_str());
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_NE(r.err.find("BIG.DAT\n"), std::string::npos) << r.err;
      EXPECT_EQ(dir.read("A.ECS"), old_archive);
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "BIG.DAT", "OLD.TXT"}));
    }
    EXPECT_EQ(results[1].err, results[0].err);
    EXPECT_EQ(results[1].out, results[0].out);
  }
}

// Disks of several sizes filling up during the add: each fails at the very
// byte, with the very lines, that one thread fails at.
TEST(BlockCoderThread, AFullDiskFailsAsWithOneThreadWhereverItFills) {
  TempDir dir;
  dir.write("NEW.DAT", varied_text(12, 3 << 20) + noise(13, 1 << 20) + varied_text(14, 3 << 20));
  for (const char* room : {"200k", "700k", "1200k", "2m"}) {
    SCOPED_TRACE(std::string("a disk of ") + room);
    SmallDisk disk(dir, std::string("disk") + room, room);
    RunOptions on_disk[2] = {with_threads(dir.path(), "1"), with_threads(dir.path(), "6")};
    for (RunOptions& o : on_disk) disk.apply(o);
    RunResult results[2];
    for (int k = 0; k < 2; ++k) {
      results[k] = run_qz({"a", disk.path() + "/A.ECS", "NEW.DAT"}, on_disk[k]);
      const RunResult& r = results[k];
      ASSERT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_NE(r.err.find("Write failure : " + disk.path() + "/QZTMP)2(.ECS\n"), std::string::npos) << r.err;
      EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(results[1].err, results[0].err);
    EXPECT_EQ(results[1].out, results[0].out);
  }
}

// Ctrl-C just before a write of the new archive, early and late in a large
// file: status 2 with the abort message, the old archive, nothing else.
TEST(BlockCoderThread, CtrlCAtAWriteLeavesTheOldArchive) {
  TempDir dir, marks;
  dir.write("OLD.TXT", varied_text(15, 4000));
  ASSERT_EQ(run_qz({"a", "A.ECS", "OLD.TXT"}, with_threads(dir.path(), "1")).exit_code, 0);
  const std::string old_archive = dir.read("A.ECS");
  dir.write("BIG.DAT", varied_text(16, 12 << 20));
  for (int n : {2, 40, 300}) {
    SCOPED_TRACE("Ctrl-C before write " + std::to_string(n));
    RunOptions o = with_threads(dir.path(), "6");
    o.env.push_back({"QZ_FAULT_CUT", "write:" + std::to_string(n) + ":sigint"});
    o.env.push_back({"QZ_FAULT_PATH", "QZTMP)2("});
    o.env.push_back({"QZ_FAULT_MARK", marks / "cut"});
    preload(o, QZ_FAULT_SHIM);
    const RunResult r = run_qz({"a", "A.ECS", "BIG.DAT"}, o);
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(marks.exists("cut")) << "no such write";
    std::remove((marks / "cut").c_str());
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Aborted"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("A.ECS"), old_archive);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "BIG.DAT", "OLD.TXT"}));
  }
}

}  // namespace
}  // namespace qz::test
