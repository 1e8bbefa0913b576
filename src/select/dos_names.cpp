// Turning names into DOS form: reserved characters, 8.3 parts.
#include "select/dos_names.h"

#include <cstdint>
#include <cstring>

#include "select/names.h"
#include "shared/settings.h"

namespace qz {
namespace {

bool is_reserved(uint8_t c) {
  return c <= 0x20 || c == '"' || c == '*' || c == '+' || c == ',' ||
         c == static_cast<uint8_t>(g_settings.switch_char);
}

// The last '.' of the component that is not the second byte of a
// double-byte character, or null.
char* last_dot(char* component) {
  char* dot = nullptr;
  for (char* p = component; *p != '\0'; ++p) {
    if (starts_double_byte(p)) {
      ++p;
    } else if (*p == '.') {
      dot = p;
    }
  }
  return dot;
}

}  // namespace

char* clean_component(char* part, int n) {
  int i = 0;
  while (i < n && part[i] != '\0') {
    const auto c = static_cast<uint8_t>(part[i]);
    if (starts_double_byte(part + i)) {
      // Both bytes or neither: a character whose second byte falls beyond
      // the cut goes whole.
      if (i + 1 >= n) break;
      i += 2;
      continue;
    }
    if (is_reserved(c)) part[i] = '_';
    ++i;
  }
  part[i] = '\0';
  return part + i;
}

void make_dos_name(char* component) {
  if (*component == '\0') return;
  char* dot = last_dot(component);
  if (dot == nullptr) {
    clean_component(component, 8);
    return;
  }
  *dot = '\0';
  char* extension = dot + 1;
  const size_t extension_length = static_cast<size_t>(clean_component(extension, 3) - extension);
  char* end = clean_component(component, 8);
  *end = '.';
  std::memmove(end + 1, extension, extension_length + 1);
}

void make_dos_path(char* path) {
  char* read = path;
  char* write = path;
  if (*read == '/') {
    ++read;
    ++write;
  }
  for (;;) {
    // The component runs to the next '/' (never the second byte of a
    // double-byte character) or the end.
    char* stop = read;
    while (*stop != '\0' && *stop != '/') {
      stop += char_length(stop);
    }
    const char separator = *stop;
    const size_t length = static_cast<size_t>(stop - read);
    std::memmove(write, read, length);
    write[length] = '\0';
    make_dos_name(write);
    write += std::strlen(write);
    if (separator != '/') break;
    *write++ = '/';
    read = stop + 1;
  }
  *write = '\0';
}

}  // namespace qz
