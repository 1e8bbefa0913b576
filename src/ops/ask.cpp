// The one question primitive: a yes or no from the console keyboard.
#include "ops/ask.h"

#include "platform/console.h"
#include "platform/name_bytes.h"
#include "platform/stream.h"
#include "shared/messages.h"
#include "shared/services.h"

namespace qz {
namespace {

constexpr int kCtrlC = 3;
constexpr int kNoKey = -1;  // no console, or its input ended: nobody can answer

}  // namespace

char ask_yes_no() {
  for (;;) {
    const int key = platform::read_key();
    if (key == kCtrlC || key == kNoKey) fatal_error(Fatal::abort);
    // A key is one byte of the terminal's input.
    const char letter = static_cast<char>(platform::ascii_upper(static_cast<uint8_t>(key)));
    if (letter == 'Y' || letter == 'N') {
      platform::std_err().print(msg::answer_echo, letter);
      return letter;
    }
  }
}

}  // namespace qz
