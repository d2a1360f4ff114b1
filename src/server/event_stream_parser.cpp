#include "server/event_stream_parser.h"

#include <limits>

#include "core/unicode_trim.h"

namespace launcher::server {

Result<void> EventStreamParser::append(std::string_view piece) {
  if (start_ > 0) {  // drop what was handed out before growing again
    buffer_.erase(0, start_);
    event_start_ -= start_;
    for (auto& end : ends_) end -= start_;
    start_ = 0;
  }
  for (char c : piece) {
    if (c == '\n' && !buffer_.empty() && buffer_.back() == '\r') {
      buffer_.back() = '\n';  // the "\r" may have come with the previous piece
    } else {
      buffer_.push_back(c);
    }
    // A blank line ends an event; both line ends must lie inside this event.
    std::size_t size = buffer_.size();
    if (buffer_.back() == '\n' && size >= event_start_ + 2 && buffer_[size - 2] == '\n') {
      ends_.push_back(size);
      event_start_ = size;
    } else if (size - event_start_ > cap_) {
      // Checked byte by byte: how the body was cut into pieces must not decide
      // whether an oversized event gets through.
      return fail("the event stream sent more than its buffer holds without ending an event");
    }
  }
  return {};
}

std::optional<std::string> EventStreamParser::next_event() {
  if (ends_.empty()) return std::nullopt;
  std::size_t end = ends_.front();
  ends_.pop_front();
  std::string event = buffer_.substr(start_, end - start_);
  start_ = end;
  return event;
}

std::optional<std::uint64_t> parse_revision(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> event_revision(std::string_view event) {
  while (!event.empty()) {
    std::size_t eol = event.find('\n');
    std::string_view line = event.substr(0, eol);
    if (line.starts_with("data:")) return parse_revision(trim_unicode_space(line.substr(5)));
    if (eol == std::string_view::npos) break;
    event.remove_prefix(eol + 1);
  }
  return std::nullopt;
}

}  // namespace launcher::server
