/*
 * Cuts a byte stream into lines, keeping whatever arrives past a line feed in buffer_ for the
 * following call.
 */
#include "tunnel/line_reader.h"

#include <array>

namespace launcher::tunnel {

runtime::Task<std::optional<std::string>> StreamLineReader::next() {
  for (;;) {
    if (auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    // Bounds what a peer can make us hold: at most limit_ plus one 8 KiB chunk.
    if (buffer_.size() > limit_) co_return std::nullopt;
    std::array<char, 8 * 1024> chunk;
    auto read = co_await stream_.read_some(chunk);
    if (read.error == std::errc::interrupted) continue;
    if (read.error) co_return std::nullopt;
    buffer_.append(chunk.data(), read.bytes);
  }
}

}  // namespace launcher::tunnel
