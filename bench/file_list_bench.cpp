// Times collecting and looking up many files: a real directory of N empty
// files walked by collect_files, then every stored name looked up the way
// update_entry does, and the same on N names appended straight to the list.
//
//   file_list_bench [N]     (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "select/file_args.h"
#include "select/file_list.h"
#include "shared/settings.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string name_of(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.DAT", i);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qz_file_list_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "D");
  for (int i = 0; i < count; ++i) std::ofstream(root / "D" / name_of(i));
  const fs::path old_cwd = fs::current_path();
  fs::current_path(root);

  qz::start_file_args();
  qz::add_file_arg("D/*.*", "");
  qz::g_settings.with_paths = 1;

  auto start = std::chrono::steady_clock::now();
  qz::collect_files();
  const double collect_time = seconds_since(start);

  start = std::chrono::steady_clock::now();
  int found = 0;
  for (int i = 0; i < count; ++i) found += qz::find_in_file_list(("D/" + name_of(i)).c_str()) != nullptr;
  const double lookup_time = seconds_since(start);
  std::printf("walk of %d files: collect %.3f s, %d lookups %.3f s\n", count, collect_time, found, lookup_time);

  // The list alone, without the directory search.
  qz::start_file_args();
  qz::collect_files();
  const std::string directory = "D/";
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) qz::add_to_file_list(directory, 0, name_of(i).c_str(), i);
  found = 0;
  for (int i = 0; i < count; ++i) found += qz::find_in_file_list(("D/" + name_of(i)).c_str()) != nullptr;
  std::printf("list alone: %d appends and %d lookups %.3f s\n", count, found, seconds_since(start));

  fs::current_path(old_cwd);
  fs::remove_all(root);
  return found == count ? 0 : 1;
}
