#include "core/result.h"

#include <cstdio>
#include <cstdlib>

namespace launcher {

void die(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace launcher
