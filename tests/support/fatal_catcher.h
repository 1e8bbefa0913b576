// Observing fatal errors in unit tests: while a FatalCatcher lives, a fatal
// error throws FatalThrown instead of ending the process.  Header-only, so
// that it links with whatever layer the test links (it needs qz_shared).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shared/services.h"

namespace qz::test {

struct FatalThrown {
  Fatal role;
  std::string name;   // "" when no name was given
  bool named = false; // a name (even an empty one) was given
};

class FatalCatcher {
 public:
  FatalCatcher() { set_fatal_handler(&throw_fatal); }
  ~FatalCatcher() { set_fatal_handler(nullptr); }  // back to the default
  FatalCatcher(const FatalCatcher&) = delete;
  FatalCatcher& operator=(const FatalCatcher&) = delete;

 private:
  [[noreturn]] static void throw_fatal(Fatal role, const char* name) {
    throw FatalThrown{role, name != nullptr ? name : "", name != nullptr};
  }
};

// Runs `body` under a FatalCatcher; the fatal error it raised, or nothing.
template <typename Body>
std::optional<FatalThrown> catch_fatal(Body&& body) {
  FatalCatcher catcher;
  try {
    std::forward<Body>(body)();
  } catch (const FatalThrown& thrown) {
    return thrown;
  }
  return std::nullopt;
}

}  // namespace qz::test
