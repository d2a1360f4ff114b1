// A plain blocking TCP client on 127.0.0.1 driven line by line from the test
// thread: a stand-in for the companion mod, a game joining through the
// tunnel, or any peer that speaks lines or raw bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::test {

class LoopbackClient {
 public:
  // Connects at once; fails the test when it cannot.
  explicit LoopbackClient(std::uint16_t port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool send(std::string_view bytes);
  bool send_line(std::string_view line) { return send(std::string(line) + "\n"); }
  // The next line without its line feed; none at the end of the stream or
  // when nothing whole arrives within the limit.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Exactly n bytes, or none when they do not all arrive within the limit.
  std::optional<std::string> read_bytes(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whether the peer ends the stream within the limit (bytes before the end
  // are dropped).
  bool closed_by_peer(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void shutdown_send();
  void close();

 private:
  // Appends what arrives within the limit; false at the end or on a failure.
  bool fill(std::chrono::steady_clock::time_point until);
  int fd_ = -1;
  bool ended_ = false;
  std::string buffered_;
};

}  // namespace launcher::test
