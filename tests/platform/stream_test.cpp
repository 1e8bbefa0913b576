#include "platform/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

using test::TempDir;

std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Closes at scope end so that a failing assertion leaks nothing.
struct Closer {
  Stream* s;
  ~Closer() {
    if (s != nullptr) close_stream(s);
  }
};

TEST(Stream, PutAndGetCrossBufferBoundariesIntact) {
  TempDir dir;
  std::string data = pattern_bytes(3 * 4096 + 17);
  for (size_t buffer : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}}) {
    SCOPED_TRACE(buffer);
    std::string path = dir / "f.bin";
    Stream* out = create_stream(path.c_str(), 0x20);
    ASSERT_NE(out, nullptr);
    out->set_buffer(buffer);
    for (char c : data) ASSERT_EQ(out->put(static_cast<uint8_t>(c)), static_cast<uint8_t>(c));
    EXPECT_EQ(out->tell(), static_cast<int64_t>(data.size()));
    ASSERT_EQ(close_stream(out), 0);
    EXPECT_EQ(test::read_file(path), data);

    Stream* in = open_stream(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Closer c{in};
    in->set_buffer(buffer);
    std::string back;
    for (int b; (b = in->get()) >= 0;) back.push_back(static_cast<char>(b));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(in->eof());
    EXPECT_FALSE(in->error());
    EXPECT_EQ(in->get(), -1);  // stays at the end
  }
}

TEST(Stream, BlockTransfersMixWithByteTransfers) {
  TempDir dir;
  std::string path = dir / "mix.bin";
  std::string big = pattern_bytes(20000);
  Stream* out = create_stream(path.c_str(), 0);
  ASSERT_NE(out, nullptr);
  out->put('A');
  EXPECT_EQ(out->write(big.data(), big.size()), big.size());  // larger than the buffer
  EXPECT_EQ(out->print("%s-%d", "tail", 42), 7);
  ASSERT_EQ(close_stream(out), 0);
  EXPECT_EQ(test::read_file(path), "A" + big + "tail-42");

  Stream* in = open_stream(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  Closer c{in};
  EXPECT_EQ(in->get(), 'A');
  std::string back(big.size(), '\0');
  EXPECT_EQ(in->read(back.data(), back.size()), big.size());
  EXPECT_EQ(back, big);
  EXPECT_EQ(in->tell(), static_cast<int64_t>(1 + big.size()));
  char tail[16] = {};
  EXPECT_EQ(in->read(tail, sizeof tail), 7u);  // short at the end
  EXPECT_STREQ(tail, "tail-42");
  EXPECT_TRUE(in->eof());
}

// A block replayed with put_block reaches the file in the writes that
// put() of each byte makes: a full buffer goes out only when the next byte
// comes, and a block as large as the buffer never goes straight past it.
TEST(Stream, PutBlockHandsTheFileWhatPutsWouldAtTheSameBytes) {
  TempDir dir;
  const std::string data = pattern_bytes(300);
  const std::string path = dir / "put.bin";
  Stream* out = create_stream(path.c_str(), 0);
  ASSERT_NE(out, nullptr);
  Closer c{out};
  out->set_buffer(100);
  auto on_disk = [&] { return test::read_file(path).size(); };
  EXPECT_EQ(out->put_block(data.data(), 100), 100u);
  EXPECT_EQ(on_disk(), 0u);  // full, but nothing more came yet
  EXPECT_EQ(out->put_block(data.data() + 100, 1), 1u);
  EXPECT_EQ(on_disk(), 100u);
  EXPECT_EQ(out->put_block(data.data() + 101, 199), 199u);
  EXPECT_EQ(on_disk(), 200u);  // the second hundred went when byte 200 came
  out->put('Z');
  EXPECT_EQ(on_disk(), 300u);
  EXPECT_EQ(out->tell(), 301);
  ASSERT_TRUE(out->flush());
  EXPECT_EQ(test::read_file(path), data + "Z");
}

TEST(Stream, PrintLongerThanAnyLocalBuffer) {
  TempDir dir;
  std::string path = dir / "long.txt";
  std::string text(5000, 'x');
  Stream* out = create_stream(path.c_str(), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->print("[%s]", text.c_str()), 5002);
  ASSERT_EQ(close_stream(out), 0);
  EXPECT_EQ(test::read_file(path), "[" + text + "]");
}

TEST(Stream, SeekAndTellStayExactWhileReading) {
  TempDir dir;
  std::string data = pattern_bytes(10000);
  dir.write("s.bin", data);
  Stream* in = open_stream((dir / "s.bin").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  Closer c{in};
  in->set_buffer(1000);
  struct Step {
    int64_t offset;
    int whence;
    int64_t expect_pos;
  };
  // Inside the buffer, behind it, ahead of it, relative and from the end.
  const Step steps[] = {{10, 0, 10},   {5, 1, 15},    {-3, 1, 12},    {5000, 0, 5000},
                        {-1, 2, 9999}, {100, 0, 100}, {2000, 1, 2100}, {0, 2, 10000}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.expect_pos);
    ASSERT_TRUE(in->seek(s.offset, s.whence));
    EXPECT_EQ(in->tell(), s.expect_pos);
    int b = in->get();
    if (s.expect_pos < static_cast<int64_t>(data.size())) {
      EXPECT_EQ(b, static_cast<uint8_t>(data[s.expect_pos]));
      EXPECT_EQ(in->tell(), s.expect_pos + 1);
      in->seek(-1, 1);
    } else {
      EXPECT_EQ(b, -1);
      EXPECT_TRUE(in->eof());
    }
  }
  EXPECT_TRUE(in->seek(0, 0));
  EXPECT_FALSE(in->eof());  // a seek clears the end
  EXPECT_FALSE(in->seek(-1, 0));
  EXPECT_FALSE(in->seek(0, 7));
}

TEST(Stream, SeekWhileWritingFlushesFirst) {
  TempDir dir;
  std::string path = dir / "w.bin";
  Stream* out = create_stream(path.c_str(), 0);
  ASSERT_NE(out, nullptr);
  out->write("0123456789", 10);
  ASSERT_TRUE(out->seek(2, 0));
  EXPECT_EQ(out->tell(), 2);
  out->write("ab", 2);
  EXPECT_EQ(out->tell(), 4);
  ASSERT_TRUE(out->seek(0, 2));
  EXPECT_EQ(out->tell(), 10);
  out->put('!');
  ASSERT_TRUE(out->seek(-3, 1));
  out->put('#');
  ASSERT_EQ(close_stream(out), 0);
  EXPECT_EQ(test::read_file(path), "01ab4567#9!");
}

TEST(Stream, ReadWriteModeSwitchesDirectionAtTheLogicalPosition) {
  TempDir dir;
  dir.write("rw.bin", "abcdefghij");
  Stream* s = open_stream((dir / "rw.bin").c_str(), "r+b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->get(), 'a');
  EXPECT_EQ(s->get(), 'b');  // the rest is buffered, the handle is at the end
  EXPECT_EQ(s->put('X'), 'X');
  EXPECT_EQ(s->tell(), 3);
  EXPECT_EQ(s->get(), 'd');  // output flushed, reading resumes after it
  ASSERT_TRUE(s->seek(0, 2));
  s->write("Z", 1);
  ASSERT_EQ(close_stream(s), 0);
  EXPECT_EQ(dir.read("rw.bin"), "abXdefghijZ");
}

TEST(Stream, WritingToAReadStreamIsAnError) {
  TempDir dir;
  dir.write("r.txt", "keep");
  Stream* in = open_stream((dir / "r.txt").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->put('x'), -1);
  EXPECT_TRUE(in->error());
  EXPECT_EQ(in->write("xy", 2), 0u);
  EXPECT_EQ(in->write_direct("xy", 2), -1);
  close_stream(in);
  EXPECT_EQ(dir.read("r.txt"), "keep");
}

TEST(Stream, TextModeDropsCarriageReturnsAndStopsAtCtrlZ) {
  TempDir dir;
  dir.write("t.txt", std::string("one\r\ntwo\r\n\x1A" "after", 15));
  Stream* in = open_stream((dir / "t.txt").c_str(), "rt");
  ASSERT_NE(in, nullptr);
  Closer c{in};
  std::string text;
  for (int ch; (ch = in->read_char()) >= 0;) text.push_back(static_cast<char>(ch));
  EXPECT_EQ(text, "one\ntwo\n");
  EXPECT_EQ(in->read_char(), -1);  // Ctrl-Z stays the end
  EXPECT_TRUE(in->eof());

  Stream* bin = open_stream((dir / "t.txt").c_str(), "rb");
  ASSERT_NE(bin, nullptr);
  Closer cb{bin};
  std::string all;
  for (int ch; (ch = bin->read_char()) >= 0;) all.push_back(static_cast<char>(ch));
  EXPECT_EQ(all.size(), 15u);  // binary mode passes every byte
}

TEST(Stream, MemoryStreamReadsSeeksAndRefusesWrites) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  Stream* m = memory_stream(data, sizeof data);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->is_memory());
  EXPECT_EQ(m->count, 5);
  EXPECT_EQ(m->get(), 1);
  uint8_t two[2];
  EXPECT_EQ(m->read(two, 2), 2u);
  EXPECT_EQ(two[1], 3);
  EXPECT_EQ(m->tell(), 3);
  EXPECT_TRUE(m->seek(-1, 2));
  EXPECT_EQ(m->get(), 5);
  EXPECT_EQ(m->get(), -1);
  EXPECT_TRUE(m->eof());
  EXPECT_EQ(m->fill(), -1);
  EXPECT_FALSE(m->seek(6, 0));
  EXPECT_TRUE(m->seek(1, 0));
  EXPECT_EQ(m->read_direct(two, 2), 2);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(m->put(9), -1);
  EXPECT_TRUE(m->error());
  EXPECT_EQ(data[1], 2);
  EXPECT_EQ(close_stream(m), 0);
}

TEST(Stream, FullDeviceSetsTheErrorFlagAndCloseReportsIt) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Stream* s = stream_on_handle(fd, "wb");
  ASSERT_NE(s, nullptr);
  s->write("hello", 5);  // still in the buffer
  EXPECT_FALSE(s->error());
  EXPECT_FALSE(s->flush());
  EXPECT_TRUE(s->error());
  EXPECT_EQ(close_stream(s), -1);

  fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  s = stream_on_handle(fd, "wb");
  ASSERT_NE(s, nullptr);
  s->print("buffered");
  EXPECT_EQ(close_stream(s), -1);  // the failed final flush is not a success
}

TEST(Stream, BrokenPipeIsAWriteErrorNotADeath) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Stream* s = stream_on_handle(fds[1], "wb");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->write_direct("x", 1), -1);  // SIGPIPE is ignored once streams exist
  EXPECT_TRUE(s->error());
  EXPECT_EQ(close_stream(s), -1);
}

TEST(Stream, DirectTransfersKeepThePosition) {
  TempDir dir;
  dir.write("d.bin", "0123456789");
  Stream* s = open_stream((dir / "d.bin").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  Closer c{s};
  EXPECT_EQ(s->get(), '0');
  char buf[4] = {};
  EXPECT_EQ(s->read_direct(buf, 3), 3);  // after the byte read through the buffer
  EXPECT_EQ(std::string(buf, 3), "123");
  EXPECT_EQ(s->tell(), 4);
  EXPECT_EQ(s->get(), '4');
}

TEST(Stream, CreateNeverFollowsALinkAndOpensNoDirectory) {
  TempDir dir;
  dir.write("target.txt", "precious");
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
  EXPECT_EQ(create_stream((dir / "link.txt").c_str(), 0), nullptr);
  EXPECT_EQ(dir.read("target.txt"), "precious");
  dir.make_dir("sub");
  EXPECT_EQ(open_stream((dir / "sub").c_str(), "rb"), nullptr);
  EXPECT_EQ(open_stream((dir / "missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(open_stream((dir / "target.txt").c_str(), "qq"), nullptr);
}

TEST(Stream, CreateDoesNotHangOnAFifo) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0666), 0);
  EXPECT_EQ(create_stream((dir / "fifo").c_str(), 0), nullptr);
}

// The create that follows a search which found nothing trusts that answer,
// yet whatever appeared under the name in between is treated as it always
// is: a read-only file is kept, a link is not followed, a FIFO is refused.
TEST(Stream, CreateAfterASearchFoundNothingStillGuardsWhatAppearedMeanwhile) {
  TempDir dir;
  dir.write("target.txt", "precious");
  struct Case {
    const char* name;
    void (*appear)(const TempDir& dir, const std::string& path);
    bool created;
  };
  const Case cases[] = {
      {"nothing.txt", [](const TempDir&, const std::string&) {}, true},
      {"readonly.txt",
       [](const TempDir& d, const std::string& p) {
         d.write("readonly.txt", "kept");
         chmod(p.c_str(), 0444);
       },
       false},
      {"link.txt", [](const TempDir& d, const std::string& p) { symlink((d / "target.txt").c_str(), p.c_str()); },
       false},
      {"fifo", [](const TempDir&, const std::string& p) { mkfifo(p.c_str(), 0666); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    DirSearch search;
    ASSERT_FALSE(search.first(path.c_str(), kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory));
    c.appear(dir, path);
    Stream* s = create_stream(path.c_str(), kAttrArchive);
    Closer closer{s};
    EXPECT_EQ(s != nullptr, c.created);
    if (s != nullptr) {
      EXPECT_EQ(s->tell(), 0);
      EXPECT_EQ(s->write("new", 3), 3u);
      EXPECT_EQ(s->tell(), 3);
    }
  }
  EXPECT_EQ(dir.read("readonly.txt"), "kept");
  EXPECT_EQ(dir.read("target.txt"), "precious");
  EXPECT_EQ(dir.read("nothing.txt"), "new");
}

// The answer of a search is trusted only by a create that follows at
// once: one that comes later looks again, and writes the file that someone
// else has made under another spelling meanwhile instead of a second one.
TEST(Stream, ACreateLongAfterTheSearchLooksAgain) {
  TempDir dir;
  DirSearch search;
  ASSERT_FALSE(search.first((dir / "new.txt").c_str(), kAttrReadOnly));
  dir.write("NEW.TXT", "outside");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Stream* s = create_stream((dir / "new.txt").c_str(), kAttrArchive);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->write("new", 3), 3u);
  EXPECT_EQ(close_stream(s), 0);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"NEW.TXT"}));
  EXPECT_EQ(dir.read("NEW.TXT"), "new");
}

// A stream knows where its handle stands: at the start of a file it has
// just opened or created, wherever a handle it is given was left.
TEST(Stream, PositionStartsWhereTheHandleStands) {
  TempDir dir;
  dir.write("d.bin", "0123456789");
  const int fd = open((dir / "d.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 6, SEEK_SET), 6);
  Stream* given = stream_on_handle(fd, "rb");
  ASSERT_NE(given, nullptr);
  Closer c1{given};
  EXPECT_EQ(given->tell(), 6);
  EXPECT_EQ(given->get(), '6');
  EXPECT_EQ(given->tell(), 7);
  Stream* opened = open_stream((dir / "d.bin").c_str(), "rb");
  ASSERT_NE(opened, nullptr);
  Closer c2{opened};
  EXPECT_EQ(opened->tell(), 0);
  EXPECT_EQ(opened->get(), '0');
}

// Only bytes still held in the write buffer are patched; anything else is
// refused and leaves the stream and the file as they were.
TEST(Stream, OverwriteBufferedPatchesOnlyBytesStillInTheBuffer) {
  struct Case {
    const char* what;
    size_t buffer;        // the stream's buffer size
    const char* written;  // bytes put through the stream before the patch
    int64_t offset;
    const char* patch;
    bool patched;
    const char* file;  // the file after close
  };
  const Case cases[] = {
      {"inside", 64, "0123456789", 2, "ab", true, "01ab456789"},
      {"whole buffer", 64, "0123456789", 0, "abcdefghij", true, "abcdefghij"},
      {"up to the end", 64, "0123456789", 8, "ab", true, "01234567ab"},
      {"past the end", 64, "0123456789", 9, "ab", false, "0123456789"},
      {"beyond the end", 64, "0123456789", 11, "a", false, "0123456789"},
      {"before the buffer", 4, "0123456789", 2, "ab", false, "0123456789"},
      {"after a flush, in what is held", 4, "0123456789", 8, "ab", true, "01234567ab"},
      {"nothing held", 64, "", 0, "a", false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "p.bin";
    Stream* out = create_stream(path.c_str(), 0);
    ASSERT_NE(out, nullptr) << c.what;
    out->set_buffer(c.buffer);
    // Byte by byte, so that a full buffer goes out and the rest stays held.
    const size_t n = std::strlen(c.written);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(out->put(c.written[i]), c.written[i]) << c.what;
    EXPECT_EQ(out->overwrite_buffered(c.offset, c.patch, std::strlen(c.patch)), c.patched) << c.what;
    EXPECT_EQ(out->tell(), static_cast<int64_t>(n)) << c.what;  // the position never moves
    EXPECT_FALSE(out->error()) << c.what;
    ASSERT_EQ(close_stream(out), 0) << c.what;
    EXPECT_EQ(test::read_file(path), c.file) << c.what;
  }
}

TEST(Stream, OverwriteBufferedRefusesReadAndMemoryStreams) {
  TempDir dir;
  dir.write("r.bin", "0123456789");
  Stream* in = open_stream((dir / "r.bin").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  Closer c1{in};
  EXPECT_EQ(in->get(), '0');  // the buffer holds the file's bytes, read
  EXPECT_FALSE(in->overwrite_buffered(2, "ab", 2));
  EXPECT_EQ(in->get(), '1');
  EXPECT_EQ(in->get(), '2');
  const uint8_t bytes[4] = {1, 2, 3, 4};
  Stream* memory = memory_stream(bytes, sizeof bytes);
  ASSERT_NE(memory, nullptr);
  Closer c2{memory};
  EXPECT_FALSE(memory->overwrite_buffered(0, "a", 1));
  EXPECT_EQ(memory->get(), 1);
}

// The status taken by the open answers what the handle would: for every
// kind of file, and through the case-insensitive resolution, which still
// prefers the exact spelling.
TEST(Stream, OpenTellsWhatTheHandleWould) {
  TempDir dir;
  dir.write("plain.txt", "12345");
  dir.write(".hidden", "x");
  dir.write("empty", "");
  dir.write("ro.txt", "read only");
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  dir.write("Sub/Mixed.Txt", "mixed");
  dir.write("Sub/MIXED.TXT", "upper, exact");
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 1000000000;  // 2001-09-09
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "plain.txt").c_str(), times, 0), 0);
  struct Case {
    const char* given;
    const char* content;
  };
  const Case cases[] = {
      {"plain.txt", "12345"},     {".hidden", "x"},
      {"empty", ""},              {"ro.txt", "read only"},
      {"PLAIN.TXT", "12345"},     {"sub/Mixed.Txt", "mixed"},
      {"SUB/MIXED.TXT", "upper, exact"}, {"sub/mixed.txt", "upper, exact"},  // first in byte order
      // After a name that had to be respelt, the next ones of its directory
      // are resolved before they are tried: exact names still win.
      {"Sub/mixed.txt", "upper, exact"}, {"Sub/Mixed.Txt", "mixed"},
      {"Sub/mixed.txt", "upper, exact"}, {"Sub/MIXED.TXT", "upper, exact"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.given;
    OpenedFile opened;
    Stream* in = open_stream(path.c_str(), "rb", opened);
    ASSERT_NE(in, nullptr) << c.given;
    Closer closer{in};
    EXPECT_EQ(opened.attribute, handle_attributes(in->handle(), path.c_str())) << c.given;
    EXPECT_EQ(opened.dos_time, get_handle_dos_time(in->handle())) << c.given;
    EXPECT_EQ(opened.size, handle_file_size(in->handle())) << c.given;
    EXPECT_EQ(opened.size, std::strlen(c.content)) << c.given;
    std::string text(opened.size, '\0');
    EXPECT_EQ(in->read(text.data(), text.size()), text.size()) << c.given;
    EXPECT_EQ(text, c.content) << c.given;
  }
  OpenedFile opened;
  EXPECT_EQ(open_stream((dir / "absent").c_str(), "rb", opened), nullptr);
  EXPECT_EQ(open_stream((dir / "sub").c_str(), "rb", opened), nullptr);  // a directory
  // The attribute byte itself: hidden from the name, read-only from the mode.
  Stream* hidden = open_stream((dir / ".hidden").c_str(), "rb", opened);
  ASSERT_NE(hidden, nullptr);
  close_stream(hidden);
  EXPECT_EQ(opened.attribute, kAttrArchive | kAttrHidden);
  Stream* ro = open_stream((dir / "RO.TXT").c_str(), "rb", opened);
  ASSERT_NE(ro, nullptr);
  close_stream(ro);
  EXPECT_EQ(opened.attribute, kAttrArchive | kAttrReadOnly);
}

TEST(Stream, ReadOnlyAttributeStillLetsTheNewStreamWrite) {
  TempDir dir;
  std::string path = dir / "ro.txt";
  Stream* s = create_stream(path.c_str(), 0x21);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->write("data", 4), 4u);
  EXPECT_EQ(close_stream(s), 0);
  EXPECT_EQ(dir.read("ro.txt"), "data");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // And, as on DOS, a read-only file is not created over.
  EXPECT_EQ(create_stream(path.c_str(), 0), nullptr);
  EXPECT_EQ(dir.read("ro.txt"), "data");
}

// Standard error that is no terminal holds its text until a line ends or a
// mark is drawn; with standard output on the same file the two take turns,
// so the bytes arrive in the order they were written.  (The stream decides
// on its first use; a run whose own error stream is a terminal skips.)
TEST(Stream, StandardErrorOffATerminalHoldsLinesAndKeepsTheOrderWithStandardOutput) {
  if (isatty(2) == 1) GTEST_SKIP() << "the error stream of this run is a terminal";
  TempDir dir;
  std::string path = dir / "both.txt";
  int saved_out = dup(1);
  int saved_err = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std_out().flush();
  dup2(fd, 1);
  dup2(fd, 2);
  close(fd);
  std::vector<std::string> seen;
  std_err().print("line %d\n", 1);
  seen.push_back(test::read_file(path));
  std_err().print("Adding X ");
  std_err().write("..", 2);
  seen.push_back(test::read_file(path));
  const uint8_t mark = 'o';
  std_err().write_direct(&mark, 1);
  seen.push_back(test::read_file(path));
  std_err().print("a");
  std_out().print("b");
  std_err().print("c");
  std_out().put('d');  // the fast path, too, waits for its turn
  std_err().write_direct("e", 1);
  std_err().print("f");
  std_out().write_direct("g", 1);
  std_err().put('h');
  std_out().flush();
  std_err().flush();
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  EXPECT_EQ(seen[0], "line 1\n");
  EXPECT_EQ(seen[1], "line 1\n");  // held: no line end yet
  EXPECT_EQ(seen[2], "line 1\nAdding X ..o");
  EXPECT_EQ(test::read_file(path), "line 1\nAdding X ..oabcdefgh");
}

TEST(Stream, CloseAllStreamsFlushesAndLaterCloseIsSafe) {
  TempDir dir;
  std::string path = dir / "pending.txt";
  Stream* s = create_stream(path.c_str(), 0);
  ASSERT_NE(s, nullptr);
  s->print("pending");
  close_all_streams();
  EXPECT_EQ(test::read_file(path), "pending");
  EXPECT_EQ(s->put('x'), -1);  // its handle is gone
  EXPECT_EQ(close_stream(s), 0);  // frees it; no double close
}

TEST(Stream, DuplicateHandleReadsTheSameFile) {
  TempDir dir;
  dir.write("dup.txt", "same");
  int fd = open((dir / "dup.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int copy = duplicate_handle(fd);
  ASSERT_GE(copy, 0);
  EXPECT_NE(copy, fd);
  close(fd);
  Stream* s = stream_on_handle(copy, "rb");
  ASSERT_NE(s, nullptr);
  char buf[5] = {};
  EXPECT_EQ(s->read(buf, 4), 4u);
  EXPECT_STREQ(buf, "same");
  close_stream(s);
  EXPECT_EQ(duplicate_handle(-1), -1);
}

}  // namespace
}  // namespace qz::platform
