// Frames of the Discord client's local IPC: a u32 opcode and a u32 body
// length, both little-endian, then the JSON body.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::discord {

enum Opcode : std::uint32_t { kHandshake = 0, kFrame = 1, kClose = 2, kPing = 3, kPong = 4 };

// Bodies longer than this are refused when read.
inline constexpr std::uint32_t kLongestBody = 1'048'576;
inline constexpr std::size_t kHeaderSize = 8;

inline constexpr std::string_view kOversizedFrame = "oversized frame";
inline constexpr std::string_view kNoAnswer = "Discord didn't answer";

struct DiscordFrame {
  std::uint32_t opcode = 0;
  nlohmann::json body;  // null when the body was not valid JSON
};

using DiscordSocket = boost::asio::local::stream_protocol::socket;

// The header and the compact body in one buffer.
std::string encode_frame(std::uint32_t opcode, const nlohmann::json& body);

struct FrameHeader {
  std::uint32_t opcode;
  std::uint32_t length;
};
FrameHeader decode_header(const std::array<unsigned char, kHeaderSize>& bytes);

// Invalid JSON reads as null.
nlohmann::json parse_body(std::string_view bytes);

// Writes the whole frame; the failure is the system's text.
runtime::Task<Result<void>> discord_write_frame(DiscordSocket& socket, std::uint32_t opcode, nlohmann::json body);

// Reads one whole frame within timeout. Failures: kNoAnswer when the time
// runs out, kOversizedFrame for a body over the limit, else the system's
// text (an end of the stream included).
runtime::Task<Result<DiscordFrame>> discord_read_frame(DiscordSocket& socket, runtime::Duration timeout);

}  // namespace launcher::discord
