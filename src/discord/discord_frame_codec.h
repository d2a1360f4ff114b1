// Frames of the Discord client's local IPC as bytes and what their bodies
// say, apart from the socket: a u32 opcode and a u32 body length, both
// little-endian, then the JSON body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace launcher::discord {

enum Opcode : std::uint32_t { kHandshake = 0, kFrame = 1, kClose = 2, kPing = 3, kPong = 4 };

// Bodies longer than this are refused when read.
inline constexpr std::uint32_t kLongestBody = 1'048'576;
inline constexpr std::size_t kHeaderSize = 8;

struct DiscordFrame {
  std::uint32_t opcode = 0;
  nlohmann::json body;  // null when the body was not valid JSON
};

// The header and the compact body in one buffer.
std::string encode_frame(std::uint32_t opcode, const nlohmann::json& body);

struct FrameHeader {
  std::uint32_t opcode;
  std::uint32_t length;
};
FrameHeader decode_header(const std::array<unsigned char, kHeaderSize>& bytes);

// Invalid JSON, and JSON nested deeper than the record reader allows, read
// as null.
nlohmann::json parse_body(std::string_view bytes);

// The client's answer to the handshake accepts it.
bool is_ready(const DiscordFrame& frame);

// The body is the answer to the command sent with nonce.
bool answers(const nlohmann::json& body, const std::string& nonce);

// The reason the client gives when it refuses a command ("?" without one).
std::string refusal_text(const nlohmann::json& body);

}  // namespace launcher::discord
