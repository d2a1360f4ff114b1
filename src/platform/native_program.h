// Whether a file's bytes are a program this machine can start.
#pragma once

#include <string_view>

namespace launcher::platform {

// True when bytes begin with a whole ELF header of an executable (plain or
// position-independent) for the running build's class, byte order and
// machine. A script, another machine's program or a cut-off header is false.
bool is_native_program(std::string_view bytes);

}  // namespace launcher::platform
