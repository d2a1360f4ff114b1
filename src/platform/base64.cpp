/*
 * Turns bytes into Base64 text through OpenSSL, and back through a lookup table built at compile
 * time. The decoder packs four characters into 24 bits, emits up to three bytes from them, and
 * drops the whole result at the first group that fails.
 */
#include "platform/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace launcher::platform {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  // Not zero, which is the value of 'A'.
  table.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kValues = make_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Two bytes give 4 * ((2 + 2) / 3) = 4 characters. EVP_EncodeBlock also writes a NUL, which
  // lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Decoded by hand: OpenSSL's block decoder skips white space and cannot
// say how much padding it met, and a caller must tell Base64 from text.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    bool last = at + 4 == text.size();
    int pad = 0;
    // An "=" anywhere else, as in "AB=C", reaches the table and is refused there.
    if (last && text[at + 3] == '=') pad = text[at + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (int i = 0; i < 4; ++i) {
      // Padding counts as zero, keeping byte positions fixed: "TQ==" gives 19, 16, 0, 0, so
      // 0x4D0000 and one byte, 0x4D.
      std::int8_t v = 0;
      if (i < 4 - pad) {
        v = kValues[static_cast<unsigned char>(text[at + i])];
        if (v < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // Non-zero bits under the padding would make two texts decode alike.
    if ((pad == 1 && (group & 0xff)) || (pad == 2 && (group & 0xffff))) return std::nullopt;
    out.push_back(static_cast<char>(group >> 16));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

std::string png_data_url(std::string_view bytes) { return "data:image/png;base64," + base64_encode(bytes); }

}  // namespace launcher::platform
