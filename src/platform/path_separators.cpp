// Turning the separators of a path into one delimiter.
#include "platform/path_separators.h"

#include "platform/name_bytes.h"

namespace qz::platform {

char* convert_separators(char* name, char c) {
  char* after_last = name;
  for (char* p = name; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    if (starts_double_byte(p)) {
      ++p;  // the second byte belongs to the character
    } else if (is_separator(b)) {
      *p = c;
      after_last = p + 1;
    }
  }
  return after_last;
}

}  // namespace qz::platform
