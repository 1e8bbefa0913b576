// Writes the seed corpus of every fuzz target: small valid streams of each
// method (from the engine's encoders where the archiver has one, from the
// "-qz2-" packer, and assembled bit by bit for the methods only ever
// decoded) and small valid archives of every header level.
//
//   fuzz_make_seeds CORPUS_DIR
//
// A decoder seed is named crc_XXXX_label: XXXX is the CRC-16 (hex) of what
// it decodes to, which the replay test checks.  An archive seed named
// valid_* must pass a T run without any error.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "block_packer.h"
#include "codec/coder_job.h"
#include "codec/crc16.h"
#include "codec/engine.h"
#include "format/entry_header.h"
#include "platform/attributes.h"
#include "platform/stream.h"
#include "shared/settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Bits in stream order, most significant first; the last byte is padded.
class Bits {
 public:
  void put(uint32_t value, int n) {
    for (int k = n - 1; k >= 0; --k) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> k) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t count_ = 0;
};

Bytes text_of(const char* s) { return Bytes(s, s + std::strlen(s)); }

uint16_t crc_of(const Bytes& data) {
  qz::codec::Crc16 crc;
  crc.reset();
  return data.empty() ? 0 : crc.update(data.data(), data.size());
}

void write_bytes(const fs::path& path, const Bytes& data) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

Bytes read_bytes(const fs::path& path) {
  Bytes data(fs::file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr || (!data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  return data;
}

// The sample contents every encoder is run on.
struct Sample {
  const char* label;
  Bytes data;
};

std::vector<Sample> samples() {
  std::vector<Sample> list;
  list.push_back({"empty", {}});
  list.push_back({"one_byte", {'x'}});
  list.push_back({"text", text_of("The quick brown fox jumps over the lazy dog. The quick brown fox "
                                  "jumps over the lazy dog again, and again, and again.\n")});
  Bytes all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  }
  list.push_back({"all_bytes", all});
  // Long runs: matches of the longest length, and more than one window.
  list.push_back({"zeros_20000", Bytes(20000, 0)});
  Bytes mixed;
  uint32_t x = 12345;
  for (int k = 0; k < 3000; ++k) {
    x = x * 1103515245u + 12345u;
    mixed.push_back(static_cast<uint8_t>("abcdefgh"[(x >> 16) & 7]));
  }
  list.push_back({"eight_letters", mixed});
  return list;
}

// A decoder seed: size class, original size, packed size, flags, then the
// stream.
Bytes decoder_seed(const Bytes& original, const Bytes& packed, uint8_t flags) {
  Bytes seed;
  uint8_t size_class = 0;
  while ((size_t{1} << size_class) < original.size()) ++size_class;
  seed.push_back(size_class);
  auto le32 = [&seed](uint32_t v) {
    for (int k = 0; k < 4; ++k) seed.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  le32(static_cast<uint32_t>(original.size()));
  le32(static_cast<uint32_t>(packed.size()));
  seed.push_back(flags);
  seed.insert(seed.end(), packed.begin(), packed.end());
  return seed;
}

void add_decoder_seeds(const fs::path& corpus, const std::string& method, const std::string& label,
                       const Bytes& original, const Bytes& packed) {
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04x", crc_of(original));
  const fs::path dir = corpus / ("fuzz_decode_" + method);
  write_bytes(dir / ("crc_" + std::string(crc) + "_" + label), decoder_seed(original, packed, 0));
  if (packed.size() <= 4096) {
    write_bytes(dir / ("crc_" + std::string(crc) + "_" + label + "_memory"), decoder_seed(original, packed, 1));
  }
}

// The archiver's own encoder for method 1 or 5; the method it chose.
Bytes encode(qz::codec::Engine& engine, int requested, const Bytes& data, const fs::path& scratch, int* chosen) {
  *chosen = engine.prepare_encoder(requested);
  qz::platform::Stream* in = qz::platform::memory_stream(data.data(), data.size());
  qz::platform::Stream* out = qz::platform::create_stream(scratch.c_str(), 0);
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr, "cannot open the encoder's streams\n");
    std::exit(1);
  }
  qz::codec::CoderJob job;
  job.input = in;
  job.output = out;
  job.original_size = static_cast<uint32_t>(data.size());
  qz::codec::encode_job(engine, job);
  qz::platform::close_stream(in);
  qz::platform::close_stream(out);
  Bytes packed = read_bytes(scratch);
  fs::remove(scratch);
  if (job.packed_size >= data.size() && !data.empty()) return {};  // would be stored
  return packed;
}

// "-lzs-": flag 1 and 8 bits for a literal; flag 0, 11 bits of ring
// position and 4 bits of length - 2 for a match.
Bytes lzs_stream(Bytes* original) {
  Bits bits;
  const Bytes head = text_of("abcabcab lzs ");
  for (uint8_t b : head) {
    bits.put(1, 1);
    bits.put(b, 8);
  }
  *original = head;
  auto match = [&](uint32_t distance, uint32_t length) {
    const uint32_t at = static_cast<uint32_t>(original->size());
    bits.put(0, 1);
    bits.put((at - distance - 17) & 2047, 11);
    bits.put(length - 2, 4);
    for (uint32_t k = 0; k < length; ++k) original->push_back((*original)[original->size() - distance]);
  };
  match(13, 17);  // the whole head again, and 4 bytes more
  match(1, 9);    // a run of the last byte
  return bits.bytes();
}

// "-lz5-": a flag byte for every eight items, least significant bit first
// (1 = literal); a match is two bytes: low 8 position bits, then the high 4
// bits of the position above length - 3.
Bytes lz5_stream(Bytes* original) {
  Bytes out;
  original->clear();
  std::vector<std::pair<bool, uint32_t>> items;  // literal byte or match (distance << 8 | length)
  for (uint8_t b : text_of("lz5 seed, lz5 ")) items.push_back({true, b});
  items.push_back({false, (14u << 8) | 18});
  items.push_back({false, (1u << 8) | 10});
  size_t at_item = 0;
  while (at_item < items.size()) {
    uint8_t flags = 0;
    Bytes group;
    for (int k = 0; k < 8 && at_item < items.size(); ++k, ++at_item) {
      auto [literal, value] = items[at_item];
      if (literal) {
        flags |= static_cast<uint8_t>(1 << k);
        group.push_back(static_cast<uint8_t>(value));
        original->push_back(static_cast<uint8_t>(value));
      } else {
        const uint32_t distance = value >> 8, length = value & 0xFF;
        const uint32_t at = static_cast<uint32_t>(original->size());
        const uint32_t position = (at - distance - 18) & 4095;
        group.push_back(static_cast<uint8_t>(position));
        group.push_back(static_cast<uint8_t>(((position >> 8) << 4) | (length - 3)));
        for (uint32_t n = 0; n < length; ++n) original->push_back((*original)[original->size() - distance]);
      }
    }
    out.push_back(flags);
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

// "-qz3-": one block whose code gives 16 symbols 4 bits each (15 letters
// and the shortest match), with sent position lengths of 7 bits for all
// 128 position symbols.
Bytes qz3_stream(Bytes* original) {
  const Bytes letters = text_of("abcdefghijklmno");
  std::vector<int> symbols(letters.begin(), letters.end());
  symbols.push_back(256);  // a match of length 3
  Bits bits;
  const Bytes text = text_of("abcabcdefgh");
  const size_t count = text.size() + 2;  // the text, one match, one literal
  bits.put(static_cast<uint32_t>(count), 16);
  for (int s = 0; s < 286; ++s) {
    bool used = std::find(symbols.begin(), symbols.end(), s) != symbols.end();
    bits.put(used ? 1 : 0, 1);
    if (used) bits.put(4 - 1, 4);
  }
  bits.put(1, 1);  // position lengths are sent
  for (int p = 0; p < 128; ++p) bits.put(7, 4);
  // Canonical codes: all 4 bits long, so each is the symbol's rank.
  auto code_of = [&symbols](int symbol) {
    std::vector<int> sorted = symbols;
    std::sort(sorted.begin(), sorted.end());
    return static_cast<uint32_t>(std::find(sorted.begin(), sorted.end(), symbol) - sorted.begin());
  };
  *original = text;
  for (uint8_t b : text) bits.put(code_of(b), 4);
  // The match copies "abc" from 11 bytes back: position code 10.
  bits.put(code_of(256), 4);
  bits.put(10 / 64, 7);
  bits.put(10 % 64, 6);
  for (int k = 0; k < 3; ++k) original->push_back((*original)[original->size() - 11]);
  bits.put(code_of('o'), 4);
  original->push_back('o');
  return bits.bytes();
}

// "-qz3-" with the single-symbol block: lengths 1, 1, 1 end the lengths,
// and every symbol is the 9-bit value that follows; fixed positions.
Bytes qz3_single_symbol(Bytes* original) {
  Bits bits;
  bits.put(100, 16);
  for (int k = 0; k < 3; ++k) bits.put(0b10000, 5);
  bits.put('Z', 9);
  bits.put(0, 1);
  *original = Bytes(100, 'Z');
  return bits.bytes();
}

// One archive entry with its data, at the given header level.
struct Entry {
  std::string path;
  const char* method;
  Bytes packed;
  Bytes original;
  uint16_t attribute;
};

void write_archive(const fs::path& file, const std::vector<Entry>& entries, int level) {
  qz::platform::Stream* out = qz::platform::create_stream(file.c_str(), 0);
  if (out == nullptr) {
    std::perror(file.c_str());
    std::exit(1);
  }
  qz::g_settings.system_delimiter = '\\';
  for (const Entry& entry : entries) {
    std::string path = entry.path;
    qz::EntryHeader& e = qz::g_entry;
    e = qz::EntryHeader{};
    std::memcpy(e.method, entry.method, 5);
    e.packed_size = static_cast<uint32_t>(entry.packed.size());
    e.original_size = static_cast<uint32_t>(entry.original.size());
    e.time = 1000000000;
    e.attribute = entry.attribute;
    e.level = static_cast<int16_t>(level);
    e.crc = crc_of(entry.original);
    e.path = path.data();
    const size_t slash = path.rfind('/');
    e.name = path.data() + (slash == std::string::npos ? 0 : slash + 1);
    qz::build_header(e);
    qz::write_header(e, out);
    out->write(entry.packed.data(), entry.packed.size());
    qz::rewrite_header(e, out);
    e.path = e.name = nullptr;
  }
  out->put(0);
  qz::platform::close_stream(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path scratch = corpus / ".encoder_scratch";
  fs::create_directories(corpus);
  qz::codec::Engine engine;

  std::vector<Entry> archive_entries;
  auto add_entry = [&archive_entries](const std::string& label, const char* method, const Bytes& packed,
                                      const Bytes& data) {
    std::string path = label;
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    path.append(".").append(method + 1, 3);
    archive_entries.push_back({path, method, packed, data, 0x20});
  };
  for (const Sample& sample : samples()) {
    int chosen = 0;
    Bytes qz1 = encode(engine, 1, sample.data, scratch, &chosen);
    if (!qz1.empty() || sample.data.empty()) {
      add_decoder_seeds(corpus, "qz1", sample.label, sample.data, qz1);
      add_entry(sample.label, "-qz1-", qz1, sample.data);
    }
    Bytes qz5 = encode(engine, 5, sample.data, scratch, &chosen);
    if (!qz5.empty() || sample.data.empty()) {
      add_decoder_seeds(corpus, chosen == 4 ? "qz4" : "qz5", sample.label, sample.data, qz5);
      // The block format is the same for both; below 4 KB every
      // position fits the smaller dictionary too.
      if (chosen == 5 && sample.data.size() < 4000) {
        add_decoder_seeds(corpus, "qz4", sample.label, sample.data, qz5);
      }
      add_entry(sample.label, chosen == 4 ? "-qz4-" : "-qz5-", qz5, sample.data);
    }
    add_decoder_seeds(corpus, "qz2", sample.label, sample.data, qz::packer::pack_qz2(sample.data));
  }
  Bytes original;
  Bytes stream = lzs_stream(&original);
  add_decoder_seeds(corpus, "lzs", "literals_and_matches", original, stream);
  add_entry("matches", "-lzs-", stream, original);
  stream = lz5_stream(&original);
  add_decoder_seeds(corpus, "lz5", "literals_and_matches", original, stream);
  add_entry("matches", "-lz5-", stream, original);
  stream = qz3_stream(&original);
  add_decoder_seeds(corpus, "qz3", "sent_lengths", original, stream);
  add_entry("sent_lengths", "-qz3-", stream, original);
  stream = qz3_single_symbol(&original);
  add_decoder_seeds(corpus, "qz3", "single_symbol", original, stream);
  add_entry("single_symbol", "-qz3-", stream, original);

  // Stored entries, one with a directory part and a non-plain attribute,
  // so that every kind of extended header appears.
  const Bytes stored = text_of("stored data\n");
  add_entry("stored", "-qz0-", stored, stored);
  archive_entries.push_back({"SUB/DIR/STORED.LZ4", "-lz4-", stored, stored, 0x21});

  // Small archives, one entry each and all together, at every level.
  for (int level = 0; level <= 2; ++level) {
    const std::string tag = "level" + std::to_string(level);
    const fs::path dir = corpus / "fuzz_test_run";
    fs::create_directories(dir);
    write_archive(dir / ("valid_" + tag + "_all.ECS"), archive_entries, level);
    for (const Entry& entry : archive_entries) {
      std::string name = entry.path.substr(entry.path.rfind('/') + 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::replace(name.begin(), name.end(), '.', '_');
      write_archive(dir / ("valid_" + tag + "_" + name + ".ECS"), {entry}, level);
    }
    fs::create_directories(corpus / "fuzz_header");
    fs::copy_file(dir / ("valid_" + tag + "_all.ECS"), corpus / "fuzz_header" / ("all_" + tag + ".ECS"),
                  fs::copy_options::overwrite_existing);
  }
  // Leading bytes before the first header, as behind a stub.
  Bytes stub = text_of("STUB-x- leading bytes with a - and -qz9- inside\n");
  Bytes archive = read_bytes(corpus / "fuzz_test_run" / "valid_level1_all.ECS");
  stub.insert(stub.end(), archive.begin(), archive.end());
  write_bytes(corpus / "fuzz_test_run" / "valid_behind_stub.ECS", stub);
  write_bytes(corpus / "fuzz_header" / "behind_stub.ECS", stub);
  // The split search: chunk, warm-ups, threads and dictionary, repeats,
  // then material; small chunks so that every seed runs many of them.
  struct SplitSeed {
    const char* label;
    uint8_t chunk, warm_ups, threads, repeats;
  };
  const SplitSeed split_seeds[] = {
      {"text", 3, 0x11, 1, 40},       {"all_bytes", 20, 0x23, 2, 20}, {"eight_letters", 7, 0x00, 3, 12},
      {"zeros_20000", 1, 0x10, 0, 0}, {"text", 90, 0xF5, 8 | 1, 47},  {"eight_letters", 0, 0x31, 8 | 2, 30},
      {"text", 5, 0x12, 16 | 2, 44},  {"eight_letters", 11, 0x24, 16 | 8 | 1, 16},
  };
  for (const SplitSeed& seed : split_seeds) {
    for (const Sample& sample : samples()) {
      if (std::strcmp(sample.label, seed.label) != 0) continue;
      Bytes input{seed.chunk, seed.warm_ups, seed.threads, seed.repeats};
      input.insert(input.end(), sample.data.begin(), sample.data.end());
      char name[64];
      std::snprintf(name, sizeof name, "%s_c%u_w%02x_t%u_r%u", seed.label, seed.chunk, seed.warm_ups, seed.threads,
                    seed.repeats);
      write_bytes(corpus / "fuzz_split_search" / name, input);
    }
  }
  std::printf("seeds written to %s\n", corpus.c_str());
  return 0;
}
