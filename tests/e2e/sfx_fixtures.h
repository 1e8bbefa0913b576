// Self-extracting executables for the DOSBox runs: the header and stub as
// the S command writes them, level-0 entries of stored, "-qz4-" and "-qz5-"
// data made by hand, and a headless DOSBox session that reports the
// program's exit status in a file.  Also the header and stub the S command
// must write, patched by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/engine.h"
#include "driver_fixtures.h"
#include "format/stub_block.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::test {

enum class Variant { full, small };

// The executable's layout, written down here rather than taken from the
// program: a 32-byte header, the stub image (1913 bytes, or its first 1604
// patched for the small variant), then the entries.
inline constexpr size_t kExeHeader = 32;
inline constexpr size_t kFullImage = 1913;
inline constexpr size_t kSmallImage = 1604;
inline constexpr size_t kImageNameAt = 0x30;   // 13 bytes: the own name and its NUL
inline constexpr size_t kImageNameField = 13;
inline size_t entries_at(Variant v) { return kExeHeader + (v == Variant::full ? kFullImage : kSmallImage); }

// The 32-byte executable header of either variant.
inline std::string stub_header(Variant variant) {
  std::string h = "MZ";
  const uint16_t fields[] = {variant == Variant::full ? uint16_t{409} : uint16_t{100},
                             4, 0, 2, 0x1000, 0xFFFF, 0xFFF0, 0x0100, 0, 0x0100, 0xFFF0, 0x001C, 0};
  for (uint16_t f : fields) put_le(h, f, 2);
  h.append(4, '\0');
  return h;
}

// The stub image with `own_name` in its name field, patched by hand for the
// small variant: the variant letter, the three-byte jumps over the calls
// into the part it leaves out, and the offset of the first header.
inline std::string stub_image(Variant variant, const std::string& own_name) {
  decode_block(nullptr, kStubBlock);
  std::string image(reinterpret_cast<const char*>(codec::the_engine().window), kFullImage);
  if (variant == Variant::small) {
    image[0x12] = 'S';
    for (size_t at : {0x86, 0x186, 0x20A, 0x21E}) image.replace(at, 3, "\xEB\x01\x00", 3);
    image[0xEC] = static_cast<char>(1636 & 0xFF);
    image[0xED] = static_cast<char>(1636 >> 8);
    image.resize(kSmallImage);
  }
  std::string field = own_name;
  field.resize(kImageNameField, '\0');
  image.replace(kImageNameAt, kImageNameField, field);
  return image;
}

// The header and stub exactly as the S command writes them for an archive
// named after `own_name` ("TEST.EXE" from TEST.ECS): what the DOSBox runs
// execute is the program's own output, not the test's copy of it.
inline std::string stub_written_by_s(Variant variant, const std::string& own_name) {
  TempDir dir;
  const std::string stem = own_name.substr(0, own_name.find('.'));
  write_file(dir / (stem + ".ECS"), stored_archive({{"X.TXT", "x"}}));
  RunOptions o;
  o.cwd = dir.path();
  std::vector<std::string> args{"s"};
  if (variant == Variant::full) args.push_back("-x");
  args.push_back(stem);
  args.push_back("*.*");
  RunResult r = run_qz(args, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string exe = dir.exists(own_name) ? dir.read(own_name) : "";
  const size_t at = entries_at(variant);
  // The one entry follows the stub: a level-0 header naming X.TXT.
  EXPECT_GT(exe.size(), at + 27);
  if (exe.size() <= at + 27) return "";
  EXPECT_EQ(exe.substr(at + 22, 5), "X.TXT");
  return exe.substr(0, at);
}

struct Packed {
  std::string method;  // "-qz4-" or "-qz5-" as the encoder chose
  std::string data;
};

// Compresses with the archiver's encoder; `small_memory` makes it fall back
// to the 4 KB dictionary of "-qz4-".
inline Packed pack(const std::string& text, bool small_memory = false) {
  TempDir dir;
  const std::string out_path = dir / "packed";
  if (small_memory) platform::set_largest_free_block_for_tests(100000);
  codec::Engine& engine = codec::the_engine();
  const int method = engine.prepare_encoder(5);
  platform::Stream* in =
      platform::memory_stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  platform::Stream* out = platform::create_stream(out_path.c_str(), 0x20);
  codec::CoderJob job;
  job.input = in;
  job.output = out;
  job.original_size = static_cast<uint32_t>(text.size());
  codec::encode_job(engine, job);
  platform::close_stream(out);
  platform::close_stream(in);
  platform::set_largest_free_block_for_tests(0);
  Packed p{"-qz" + std::to_string(method) + "-", read_file(out_path)};
  EXPECT_LT(job.packed_size, text.size()) << "the sample does not compress";
  EXPECT_EQ(p.data.size(), job.packed_size);
  return p;
}

struct EntrySpec {
  std::string path;  // as stored, '\\' between components
  std::string data;  // the original bytes
  std::string method = "-qz0-";
  std::string packed;  // the stored bytes; the data itself for "-qz0-"
  int crc = -1;        // -1: the CRC of data
  uint8_t attribute = 0x20;
};

inline std::string level0_entry(const EntrySpec& e) {
  const std::string& packed = e.method == "-qz0-" && e.packed.empty() ? e.data : e.packed;
  std::string h = e.method;
  put_le(h, static_cast<uint32_t>(packed.size()), 4);
  put_le(h, static_cast<uint32_t>(e.data.size()), 4);
  put_le(h, kSomeDosTime, 4);
  h.push_back(static_cast<char>(e.attribute));
  h.push_back(0);  // level
  h.push_back(static_cast<char>(e.path.size()));
  h += e.path;
  put_le(h, e.crc >= 0 ? static_cast<uint32_t>(e.crc) : crc16_arc(e.data), 2);
  uint8_t sum = 0;
  for (unsigned char c : h) sum = static_cast<uint8_t>(sum + c);
  return std::string(1, static_cast<char>(h.size())) + std::string(1, static_cast<char>(sum)) + h +
         packed;
}

inline std::string self_extractor(Variant variant, const std::vector<EntrySpec>& entries,
                                  const std::string& own_name = "TEST.EXE") {
  std::string exe = stub_written_by_s(variant, own_name);
  for (const EntrySpec& e : entries) exe += level0_entry(e);
  exe.push_back('\0');
  return exe;
}

// Text that compresses well but not trivially: words from a small
// vocabulary in a pseudo-random order.
inline std::string sample_text(size_t size, uint32_t seed) {
  static const char* const words[] = {"alpha", "beta",  "gamma", "delta", "archive", "entry",
                                      "header", "window", "match", "block", "stub",   "DOS"};
  std::string text;
  uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 12];
    text += (x >> 8) % 9 == 0 ? "\r\n" : " ";
  }
  text.resize(size);
  return text;
}

inline std::string noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline std::string dosbox_binary() {
  for (const char* p : {"/usr/bin/dosbox", "/usr/local/bin/dosbox"}) {
    if (std::system((std::string("test -x ") + p).c_str()) == 0) return p;
  }
  return "";
}

struct DosRun {
  std::string output;  // what the program wrote to standard output
  int status = -1;     // its exit status (0 to 3), -1 when none was recorded
  bool timed_out = false;
};

// Runs `command` in DOSBox with drive C: on `dos_root`, from the directory
// `cwd` of that drive ("" for its root).  DOSBox's own exit status says
// nothing about the program, so a batch file records ERRORLEVEL.
inline DosRun run_in_dosbox(const TempDir& dir, const std::string& dos_root,
                            const std::string& command, const std::string& cwd = "") {
  dir.write("home/dosbox.conf",
            "[sdl]\nfullscreen=false\n[cpu]\ncore=dynamic\ncycles=fixed 1000000\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
            "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[midi]\nmpu401=none\n"
            "[dos]\nems=false\nxms=true\n");
  std::string bat = "@ECHO OFF\r\nSET RC=0\r\n";
  if (!cwd.empty()) bat += "CD " + cwd + "\r\n";
  bat += command + " > C:\\OUT.TXT\r\n";
  for (int n = 1; n <= 3; ++n) bat += "IF ERRORLEVEL " + std::to_string(n) + " SET RC=" + std::to_string(n) + "\r\n";
  bat += "ECHO %RC%> C:\\RC.TXT\r\n";
  dir.write(dos_root + "/RUN.BAT", bat);

  RunOptions options;
  options.binary = dosbox_binary();
  options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir / "home"}};
  options.timeout_seconds = 60;
  RunResult r = run_qz({"-conf", dir / "home/dosbox.conf", "-c", "mount c " + (dir / dos_root), "-c",
                        "c:", "-c", "call RUN.BAT", "-c", "exit"},
                       options);
  DosRun result;
  result.timed_out = r.timed_out;
  if (dir.exists(dos_root + "/OUT.TXT")) result.output = dir.read(dos_root + "/OUT.TXT");
  if (dir.exists(dos_root + "/RC.TXT")) {
    std::string rc = dir.read(dos_root + "/RC.TXT");
    if (!rc.empty() && rc[0] >= '0' && rc[0] <= '3') result.status = rc[0] - '0';
  }
  return result;
}

}  // namespace qz::test
