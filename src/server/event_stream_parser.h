// Cuts the catalog event stream into events and reads the revision an event
// announces. The body arrives in pieces of any size: a "\r\n" or a multi-byte
// character may be split between two pieces, so the parser works on bytes
// and only looks at text once an event is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::server {

// A peer that never ends its event would otherwise grow the buffer forever.
inline constexpr std::size_t kEventStreamBufferCap = std::size_t{1} << 20;

class EventStreamParser {
 public:
  explicit EventStreamParser(std::size_t cap = kEventStreamBufferCap) : cap_(cap) {}

  // Adds the next piece of the body. Fails once one event (or the text after
  // the last whole one) grows past the cap; the stream then counts as broken.
  Result<void> append(std::string_view piece);

  // The next whole event, up to and including its blank line ("\r\n" read as
  // "\n"), in the order received.
  std::optional<std::string> next_event();

 private:
  std::size_t cap_;
  std::string buffer_;            // every "\r\n" already turned into "\n"
  std::size_t start_ = 0;         // first byte not yet handed out
  std::size_t event_start_ = 0;   // first byte after the last blank line
  std::deque<std::size_t> ends_;  // ends of whole events not yet handed out
};

// The revision an event announces: its first line that begins with "data:",
// the rest trimmed, read as an unsigned 64-bit decimal with an optional "+".
// None when there is no such line or its value is not such a number.
std::optional<std::uint64_t> event_revision(std::string_view event);

std::optional<std::uint64_t> parse_revision(std::string_view text);

}  // namespace launcher::server
