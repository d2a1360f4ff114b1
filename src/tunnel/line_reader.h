// Lines from a ByteStream, read through a buffer so that a line's bytes are
// not fetched one call at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "runtime/runtime.h"
#include "tunnel/byte_stream.h"

namespace launcher::tunnel {

class StreamLineReader {
 public:
  // A line longer than limit ends the reading like a failed read.
  explicit StreamLineReader(ByteStream& stream, std::size_t limit) : stream_(stream), limit_(limit) {}

  // The next line without its line feed and a carriage return before it;
  // nothing at the end of the stream or on a failure.
  runtime::Task<std::optional<std::string>> next();

 private:
  ByteStream& stream_;
  const std::size_t limit_;
  std::string buffer_;
};

}  // namespace launcher::tunnel
