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
//
// Once one direction has ended, the other must move a byte at least every
// half_closed_idle, else both streams are closed and the copy ends without an
// error: a side that closed both ways looks just like one that only stopped
// sending until something is written to it, and a silent partner would
// otherwise hold both streams for good.
runtime::Task<std::error_code> copy_both_ways(std::shared_ptr<ByteStream> a, std::shared_ptr<ByteStream> b,
                                              runtime::Duration half_closed_idle);

}  // namespace launcher::tunnel
