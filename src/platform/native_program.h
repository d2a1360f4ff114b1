// Whether a file's bytes are a program this machine can start.
#pragma once

#include <string_view>

namespace launcher::platform {

// True when bytes are a whole ELF executable (plain or position-independent)
// for the running build's class, byte order and machine: its header, its
// program headers and every segment it loads lie within bytes. A script,
// another machine's program, a cut-off header or a program cut off after
// its header is false.
bool is_native_program(std::string_view bytes);

}  // namespace launcher::platform
