/*
 * Decides whether a release may be used, by checking its minisign signature with the updater's
 * public key. verify_release runs the whole chain: it parses the key and the signature, verifies
 * the signatures over the bundle and the trusted comment, then compares the version and file name
 * in that comment with what is expected. Those two fields prove nothing until verify_signature has
 * passed, so the order must stay. The first failure ends the check with its message.
 */
#include "updater/minisign.h"

#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "core/ascii_text.h"
#include "platform/base64.h"
#include "updater/semver.h"

namespace launcher::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string_view trim_spaces(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::optional<std::string> decode_base64(std::string_view text) {
  return platform::base64_decode(trim_spaces(text));
}

// Copies exactly N bytes without looking at the length of from, so callers must have checked it.
template <std::size_t N>
void copy_key_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// The key id as minisign prints it: a little-endian number in hex.
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

// The 42 decoded bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 0, 2 and
// 10.
Result<MinisignPublicKey> read_key_line(std::string_view line) {
  auto raw = decode_base64(line);
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return fail("the update public key is not a minisign public key");
  MinisignPublicKey key;
  copy_key_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_key_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

// sodium_init gives 1 when the library was already initialised, so only a negative value is a
// failure. The static makes the call happen once, even when threads race to it.
bool ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// Takes the key in two forms: the bare key line, whose Base64 decodes to 42 bytes, or a whole key
// file wrapped in Base64 once more. In the file, the first line that is neither empty nor an
// untrusted comment has to be the key.
Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  text = trim_spaces(text);
  auto decoded = decode_base64(text);
  if (!decoded) return fail("the update public key is not valid Base64");
  // read_key_line decodes for itself, so it gets the text and not the decoded bytes.
  if (decoded->size() == 42) return read_key_line(text);
  for (auto line : lines_of(*decoded)) {
    line = trim_spaces(line);
    if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
    return read_key_line(line);
  }
  return fail("the update public key is not a minisign public key");
}

// The text is a whole signature file in Base64, and its second and fourth lines are Base64 again
// inside it. The order is fixed: untrusted comment, signature, trusted comment, global signature.
// Lines after the fourth are ignored.
Result<MinisignSignature> parse_signature(std::string_view text) {
  auto decoded = decode_base64(text);
  if (!decoded) return fail("the update signature is not valid Base64");
  auto lines = lines_of(*decoded);
  auto malformed = [] { return fail("the update signature is not a minisign signature"); };
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return malformed();
  auto body = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature; the global
  // signature is a bare 64 bytes.
  if (!body || body->size() != 74 || !global || global->size() != 64) return malformed();

  MinisignSignature sig;
  // Only the case of the second letter differs: "ED" signs a hash of the data, "Ed" the data
  // itself.
  if (body->compare(0, 2, "ED") == 0) sig.prehashed = true;
  else if (body->compare(0, 2, "Ed") == 0) sig.prehashed = false;
  else return fail("the update signature uses an unknown algorithm");
  copy_key_bytes(sig.key_id, std::string_view(*body).substr(2, 8));
  copy_key_bytes(sig.signature, std::string_view(*body).substr(10, 64));
  // Kept byte for byte, since the global signature covers this exact text; trimming it could make
  // a good signature fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_key_bytes(sig.global_signature, *global);
  return sig;
}

Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& sig,
                              std::string_view data) {
  if (!ensure_sodium()) return fail("the signature library could not start");
  // The key id is no proof, as anyone can write it; comparing it first gives a clearer message
  // than a failed signature would.
  if (sig.key_id != key.key_id)
    return fail(fmt::format("the update was signed with another key ({}, expected {})",
                            key_id_text(sig.key_id), key_id_text(key.key_id)));

  // A prehashed signature is made over the 64-byte BLAKE2b digest, so the full output size is part
  // of the format and can't be shortened.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  auto message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  if (sig.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, message_size, key.key.data()) != 0)
    return fail("the update's signature does not match its contents");

  // The trusted comment is only trusted once the global signature covers it.
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  // The signed bytes are the 64 of the signature followed directly by the comment. This ties the
  // two together: a genuine comment taken from another release's signature fails here.
  global_message += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0)
    return fail("the trusted comment of the update's signature was altered");
  return {};
}

namespace {

// The first tab-separated field of a trusted comment that starts with name.
std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name) {
  // Looking for "version:" in "file:a.exe", a tab and "version:1.2.0", the first round finds no
  // match and cuts through the tab; the second returns "1.2.0". Without a further tab, at is npos
  // and part is all that remains.
  for (;;) {
    auto at = trusted_comment.find('\t');
    auto part = trusted_comment.substr(0, at);
    if (part.starts_with(name)) return std::string(part.substr(name.size()));
    if (at == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  return trusted_field(trusted_comment, "version:");
}

std::optional<std::string> signed_file(std::string_view trusted_comment) {
  return trusted_field(trusted_comment, "file:");
}

Result<void> verify_release(std::string_view public_key, std::string_view signature, std::string_view bundle,
                            std::string_view announced_version, std::string_view platform) {
  auto key = TRY(parse_public_key(public_key));
  auto sig = TRY(parse_signature(signature));
  TRY(verify_signature(key, sig, bundle));

  auto version = signed_version(sig.trusted_comment);
  if (!version)
    return fail(
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`.");
  // Drops a single leading v, so that "v1.2.0" and "1.2.0" count as the same version.
  auto strip_v = [](std::string_view v) { return v.starts_with('v') ? v.substr(1) : v; };
  auto signed_semver = parse_semver(strip_v(*version));
  auto announced_semver = parse_semver(strip_v(announced_version));
  // If either version can't be parsed, the texts must match exactly apart from that v.
  bool same = signed_semver && announced_semver ? *signed_semver == *announced_semver
                                                : strip_v(*version) == strip_v(announced_version);
  if (!same)
    return fail(fmt::format(
        "The update was signed for version {} but the update endpoint announced version {}. The "
        "endpoint response may have been tampered with to force installing a different release.",
        *version, announced_version));

  // A release signed for another kind of computer is a genuine signature on
  // a program that cannot start here; the file name the signer recorded
  // tells them apart.
  if (auto file = signed_file(sig.trusted_comment); file && file->find(platform) == std::string::npos)
    return fail(fmt::format("the update was made for another kind of computer (its signature names {}, not {})",
                            *file, platform));
  return {};
}

}  // namespace launcher::updater
