// A stand-in for the Discord desktop client: a Unix socket at a path the test
// gives, serving one connection at a time on its own thread. It records every
// frame it receives and answers through a script; by default it accepts the
// handshake with READY and answers each command with its nonce. A script can
// also turn it hostile: flood a frame over and over and never read again.
//
//   FakeDiscord discord(folder / "discord-ipc-0");
//   ... run the presence task ...
//   EXPECT_EQ(discord.commands().size(), 1u);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::test {

struct ReceivedFrame {
  std::size_t connection;  // 1 for the first connection
  std::uint32_t opcode;
  nlohmann::json body;
};

// Raw bytes to send back, so that a script can also send broken frames.
std::string discord_frame(std::uint32_t opcode, const nlohmann::json& body);
// The same with the body's text as it is.
std::string discord_raw_frame(std::uint32_t opcode, std::string_view body);
// The default answer to a command: its cmd and nonce, evt null.
nlohmann::json discord_answer(const nlohmann::json& command);

// What the fake sends back for one received frame.
struct DiscordReply {
  DiscordReply(std::vector<std::string> frames = {}, std::string flood = {})
      : frames(std::move(frames)), flood(std::move(flood)) {}
  std::vector<std::string> frames;  // sent once, in order
  // When not empty: sent after them over and over, with nothing read any
  // more, until the launcher lets go of the connection (or the fake stops).
  std::string flood;
};

class FakeDiscord {
 public:
  // What to send back for one received frame (handshakes included).
  using Script = std::function<DiscordReply(const ReceivedFrame&)>;

  explicit FakeDiscord(std::filesystem::path socket_path, Script script = nullptr);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  static std::vector<std::string> default_answer(const ReceivedFrame& frame);

  std::vector<ReceivedFrame> frames() const;
  // The SET_ACTIVITY bodies, in order.
  std::vector<nlohmann::json> commands() const;
  std::size_t connections() const;          // accepted so far
  std::size_t closed_by_peer() const;       // connections the launcher ended
  std::vector<std::chrono::steady_clock::time_point> close_times() const;  // of those
  std::vector<std::chrono::steady_clock::time_point> connect_times() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher::test
