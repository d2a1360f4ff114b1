// The records the Microsoft identity platform, Xbox Live and the game
// services answer with, read strictly (an object, or an array of the members
// in order), and the prompt msa_begin answers the pages with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace launcher::msa {

// Plain structs hold the values, and the describe specialisations below them tie each name used in
// the JSON to its field, so the types carry no parsing code of their own. A field has to be listed
// there as well as declared here. The order in a description matters too, since a record may come
// as an array of its members in order. Names in the JSON follow each service's spelling, which can
// differ from the field's.
struct DeviceCode {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

// The refresh token is optional, so an answer that brings none can be told from one that brings an
// empty string.
struct MsTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// The error code is what code can branch on; the description is text for people and may be absent.
struct OAuthError {
  std::string error;
  std::optional<std::string> error_description;
};

// Mirrors DeviceCode without device_code: that value redeems the sign-in for tokens, and the pages
// only need what the player is shown and the timing. Both times are in seconds, as in DeviceCode.
struct DeviceCodePrompt {
  std::string userCode;
  std::string verificationUri;
  std::uint64_t expiresIn = 0;
  std::uint64_t interval = 0;
};

struct Xui {
  std::string uhs;
};

// Mirrors the nesting of the answer: {"xui":[{"uhs":"abc"}]} puts "abc" in xui[0].uhs. The vector
// can be empty, so check before taking the first entry.
struct DisplayClaims {
  std::vector<Xui> xui;
};

struct XboxToken {
  std::string token;
  DisplayClaims display_claims;
};

// Null means the answer named no code, which stays distinct from a code of 0.
struct XboxError {
  std::optional<std::uint64_t> xerr;
};

struct McLogin {
  std::string access_token;
  std::uint64_t expires_in = 0;
};

struct McSkin {
  std::string url;
  std::string state;
};

struct McProfile {
  std::string id;
  std::string name;
  std::vector<McSkin> skins;
};

}  // namespace launcher::msa

namespace launcher::records {

// Each description sits in the namespace of the describe template, and has to be seen before
// anything uses describe for its type; keep it in this header beside the struct.
template <>
inline constexpr auto describe<msa::DeviceCode> =
    record<msa::DeviceCode>("DeviceCode", required("device_code", &msa::DeviceCode::device_code),
                            required("user_code", &msa::DeviceCode::user_code),
                            required("verification_uri", &msa::DeviceCode::verification_uri),
                            required("expires_in", &msa::DeviceCode::expires_in),
                            required("interval", &msa::DeviceCode::interval));

template <>
inline constexpr auto describe<msa::MsTokens> =
    record<msa::MsTokens>("MsTokens", required("access_token", &msa::MsTokens::access_token),
                          member("refresh_token", &msa::MsTokens::refresh_token));

template <>
inline constexpr auto describe<msa::OAuthError> =
    record<msa::OAuthError>("OAuthError", required("error", &msa::OAuthError::error),
                            member("error_description", &msa::OAuthError::error_description));

// The camelCase names are part of what the pages read, so renaming one here changes that contract.
// Unlike in DeviceCode, no member is marked required.
template <>
inline constexpr auto describe<msa::DeviceCodePrompt> =
    record<msa::DeviceCodePrompt>("DeviceCodePrompt", member("userCode", &msa::DeviceCodePrompt::userCode),
                                  member("verificationUri", &msa::DeviceCodePrompt::verificationUri),
                                  member("expiresIn", &msa::DeviceCodePrompt::expiresIn),
                                  member("interval", &msa::DeviceCodePrompt::interval));

template <>
inline constexpr auto describe<msa::Xui> = record<msa::Xui>("Xui", required("uhs", &msa::Xui::uhs));

// Xui is described above this, and this above XboxToken, so each nested type's description is
// already declared when its holder's is.
template <>
inline constexpr auto describe<msa::DisplayClaims> =
    record<msa::DisplayClaims>("DisplayClaims", required("xui", &msa::DisplayClaims::xui));

// These two names are capitalised in the JSON, unlike the fields they fill.
template <>
inline constexpr auto describe<msa::XboxToken> =
    record<msa::XboxToken>("XboxToken", required("Token", &msa::XboxToken::token),
                           required("DisplayClaims", &msa::XboxToken::display_claims));

template <>
inline constexpr auto describe<msa::XboxError> =
    record<msa::XboxError>("XboxError", member("XErr", &msa::XboxError::xerr));

template <>
inline constexpr auto describe<msa::McLogin> =
    record<msa::McLogin>("McLogin", required("access_token", &msa::McLogin::access_token),
                         required("expires_in", &msa::McLogin::expires_in));

template <>
inline constexpr auto describe<msa::McSkin> =
    record<msa::McSkin>("McSkin", required("url", &msa::McSkin::url), required("state", &msa::McSkin::state));

// Only the skins are not marked required: id and name identify the player, while the list of skins
// may be empty.
template <>
inline constexpr auto describe<msa::McProfile> =
    record<msa::McProfile>("McProfile", required("id", &msa::McProfile::id), required("name", &msa::McProfile::name),
                           member("skins", &msa::McProfile::skins));

}  // namespace launcher::records
