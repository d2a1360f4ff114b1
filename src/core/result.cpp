/*
 * Prints an Error in quotes, and ends the process by abort, which runs no destructors or exit
 * handlers.
 */
#include "core/result.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace launcher {

void die(std::string_view message) {
  // The precision bounds the read, since a string_view need not end in NUL.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void PrintTo(const Error& error, std::ostream* out) { *out << '"' << static_cast<const std::string&>(error) << '"'; }

}  // namespace launcher
