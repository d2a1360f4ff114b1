// Moving a connection's bytes both ways between two streams.
#pragma once

#include <cstddef>
#include <memory>
#include <system_error>

#include "runtime/runtime.h"
#include "tunnel/byte_stream.h"

namespace launcher::tunnel {

inline constexpr std::size_t kCopyBuffer = 8 * 1024;

// Copies a to b and b to a until both directions have ended. When one side
// ends, the other's sending side is shut down, so a peer's half-close passes
// through. The first error ends both directions and is the answer.
runtime::Task<std::error_code> copy_both_ways(std::shared_ptr<ByteStream> a, std::shared_ptr<ByteStream> b);

}  // namespace launcher::tunnel
