// qz_packer <input file> <output .cpp> <symbol>
// Packs the input into a built-in block and writes it as a C++ source that
// defines `symbol` (declared in format/builtin_block.h).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block_packer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qz_packer <input file> <output .cpp> <symbol>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qz_packer: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  std::vector<uint8_t> block = qz::packer::make_block(data, &error);
  if (block.empty()) {
    std::fprintf(stderr, "qz_packer: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::string name = argv[1];
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string source = qz::packer::block_source(block, argv[3], name);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "qz_packer: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %zu bytes packed into %zu\n", argv[3], data.size(), block.size() - 4);
  return 0;
}
