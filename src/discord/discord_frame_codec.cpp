/*
 * Turns frames into bytes and back, and answers the questions the link asks of a parsed body. The
 * byte order comes from shifts, so the host's own order does not matter.
 */
#include "discord/discord_frame_codec.h"

#include "records/json_fields.h"
#include "records/record.h"

namespace launcher::discord {
namespace {

// Lowest byte first: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const unsigned char* bytes) {
  // The casts come before the shifts: a plain byte would widen to a signed int, and 0x80 or more
  // shifted by 24 would not fit.
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

}  // namespace

std::string encode_frame(std::uint32_t opcode, const nlohmann::json& body) {
  std::string text = body.dump();
  std::string out;
  out.reserve(kHeaderSize + text.size());
  put_u32(out, opcode);
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
  return out;
}

FrameHeader decode_header(const std::array<unsigned char, kHeaderSize>& bytes) {
  return {get_u32(bytes.data()), get_u32(bytes.data() + 4)};
}

nlohmann::json parse_body(std::string_view bytes) {
  auto value = records::parse_value(bytes);
  return value ? std::move(*value) : nlohmann::json();
}

bool is_ready(const DiscordFrame& frame) {
  return frame.opcode != kClose && records::value_of(frame.body, "evt") == "READY";
}

// A result without text never equals nonce, not even an empty one.
bool answers(const nlohmann::json& body, const std::string& nonce) {
  return records::optional_text_of(body, "nonce") == nonce;
}

std::string refusal_text(const nlohmann::json& body) {
  return records::optional_text_of(records::value_of(body, "data"), "message").value_or("?");
}

}  // namespace launcher::discord
