// Minisign signatures of update bundles, checked with libsodium: prehashed
// ("ED", Ed25519 over the BLAKE2b-512 digest) and legacy ("Ed", Ed25519 over
// the bytes). The key ids must match, the global signature must cover the
// signature and its trusted comment, and the trusted comment must name the
// version the bundle was signed for (and, if it names the file, the file of
// this platform's bundle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The configured key: the Base64 text of a minisign public-key file (a
// comment line and the key line), or the key line by itself.
Result<MinisignPublicKey> parse_public_key(std::string_view text);

// The Base64 text of a minisign signature file, as a release manifest gives it.
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks the key id, the signature over the data and the global signature
// over the signature and its trusted comment.
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::string_view data);

// The tab-separated "version:" field of a trusted comment, if any.
std::optional<std::string> signed_version(std::string_view trusted_comment);
// The tab-separated "file:" field of a trusted comment (the signed file's
// name, as minisign records it), if any.
std::optional<std::string> signed_file(std::string_view trusted_comment);

// Everything a signature must show before its bundle is kept or installed:
// a valid signature by the configured key, made for the announced version,
// and, when it names the signed file, a file whose name holds this
// platform's key ("linux-x86_64").
Result<void> verify_release(std::string_view public_key, std::string_view signature, std::string_view bundle,
                            std::string_view announced_version, std::string_view platform);

}  // namespace launcher::updater
