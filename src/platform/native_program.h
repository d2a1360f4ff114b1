// Whether a file's bytes are a program this machine can start.
#pragma once

#include <string_view>

namespace launcher::platform {

// True when bytes are a whole ELF executable (plain or position-independent)
// for the running build's class, byte order and machine: its header, its
// program headers and every part they name lie within bytes, its segments
// can be mapped as the kernel maps them, and the loader it names is on this
// computer. A script, another machine's program, a cut-off header, a
// program cut off after its header or one built for a loader that is not
// here is false. A quick look, no proof: only starting the program shows
// that its libraries are here too.
bool is_native_program(std::string_view bytes);

}  // namespace launcher::platform
