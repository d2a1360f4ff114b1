// The frames the Discord client sends, one after another, read as the
// connection reads them: a header, a body within the limit, the body's JSON
// and what the connection asks of it. A body that reads is sent back in a
// pong, so it must encode to a frame that decodes to the same opcode and a
// body that reads again.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "discord/discord_frame_codec.h"
#include "fuzz/fuzz_check.h"
#include "records/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace launcher;
  using namespace launcher::discord;
  auto text = fuzz::as_text(data, size);
  while (text.size() >= kHeaderSize) {
    std::array<unsigned char, kHeaderSize> header_bytes{};
    std::memcpy(header_bytes.data(), text.data(), kHeaderSize);
    text.remove_prefix(kHeaderSize);
    auto header = decode_header(header_bytes);
    if (header.length > kLongestBody || header.length > text.size()) break;
    DiscordFrame frame{header.opcode, parse_body(text.substr(0, header.length))};
    text.remove_prefix(header.length);
    (void)is_ready(frame);
    (void)answers(frame.body, "1");
    (void)refusal_text(frame.body);
    auto pong = encode_frame(kPong, frame.body);
    fuzz::check(pong.size() >= kHeaderSize, "a frame has its header");
    std::array<unsigned char, kHeaderSize> pong_header{};
    std::copy_n(pong.begin(), kHeaderSize, pong_header.begin());
    auto decoded = decode_header(pong_header);
    fuzz::check(decoded.opcode == kPong && decoded.length == pong.size() - kHeaderSize, "a header gives the body's length");
    fuzz::check(records::parse_value(std::string_view(pong).substr(kHeaderSize)).has_value(),
                "a body that was read is sent back as JSON that reads again");
  }
  return 0;
}
