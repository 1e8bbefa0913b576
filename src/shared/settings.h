// The program's settings: one record, filled by the command line and read
// everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

struct Settings {
  char command = 0;          // upper-case command letter (X becomes E)
  bool changes_archive = false;
  int16_t arg_state = -2;
  std::string archive_name;  // '/' separators once the name rules ran
  std::string work_dir;
  bool names_from_list = false;
  bool output_redirected = false;
  char switch_char = '-';
  char system_delimiter = '/';
  const char* base_dir = "";  // shared by the file arguments read after it
  std::vector<std::string> store_list;  // newest first
  uint16_t exit_status = 0;

  // One 8-bit value per option.
  uint8_t recurse = 0;          // r
  uint8_t match_path = 0;       // p
  uint8_t with_paths = 0;       // x
  uint8_t no_query = 0;         // m
  uint8_t any_attributes = 0;   // a
  uint8_t skip_time_check = 0;  // c
  uint8_t no_indicator = 0;     // n
  uint8_t archive_time = 0;     // t
  uint8_t use_work_dir = 0;     // w
  uint8_t case_mode = 0;        // i
  uint8_t header_level = 1;     // h
  uint8_t old_method = 0;       // o
  uint8_t store_mode = 0;       // z
  uint8_t long_names = 0;       // l
  uint8_t plain_prefixes = 0;   // -
  uint8_t quiet_skip = 0;       // s
};

extern Settings g_settings;

}  // namespace qz
