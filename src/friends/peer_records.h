// The members the launcher reads out of the friends service's and the
// companion mod's messages, one record a message type. Peers of every
// version send these, so the records take what the handlers always took: a
// member the handlers pass on is kept as it came (null when missing), one
// they read as text is a text only when it is one, and members nobody reads
// are skipped.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "records/record.h"

namespace launcher::friends {

// A member read as text: the text when it is a string; empty when missing
// or of any other type.
struct PeerText {
  std::string text;
};

// The same, but none when missing or not a string.
struct PeerOptionalText {
  std::optional<std::string> text;
};

// What every message is told apart by: a message without a text here is
// of no type.
struct PeerMessageType {
  PeerOptionalText type;
};

// ---------------------------------------------------------------- the mod

struct ModNotice {
  nlohmann::json body;
  nlohmann::json title;
};

struct ModInvite {
  PeerText uuid;
  nlohmann::json lanPort;
};

struct ModPromptResult {
  nlohmann::json accept;
  nlohmann::json lanPort;
  nlohmann::json requestId;
  nlohmann::json gamemode;
};

// invite_accept and invite_decline.
struct ModInviteAnswer {
  PeerText inviteId;
};

// The last "state" message the mod sent, as presence tells it on.
struct ModStateReport {
  PeerOptionalText state;
  nlohmann::json server;
};

// ---------------------------------------------------------------- the service

struct ServiceInvite {
  PeerText inviteId;
  PeerText from;
  PeerText fromName;
  PeerOptionalText pack;
  nlohmann::json expiresIn;
};

struct ServiceInviteCancelled {
  PeerText inviteId;
  nlohmann::json reason;
};

struct ServiceInviteDeclined {
  nlohmann::json name;
};

struct ServiceError {
  nlohmann::json code;
  nlohmann::json message;
};

struct ServiceTextures {
  nlohmann::json uuid;
};

// The join messages, which name the request they belong to.
struct ServiceJoinMessage {
  PeerText requestId;
};

// The record of a message that is an object: none for anything else, as a
// message that is no object has no members at all.
template <class T>
std::optional<T> peer_record(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  auto read = records::from_value<T>(message);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace launcher::friends

template <>
struct launcher::records::converter<launcher::friends::PeerText> {
  static Result<launcher::friends::PeerText> read(const Gathered& value) {
    return launcher::friends::PeerText{value.is_string() ? value.get<std::string>() : std::string()};
  }
  static nlohmann::json write(const launcher::friends::PeerText& value) { return value.text; }
};

template <>
struct launcher::records::converter<launcher::friends::PeerOptionalText> {
  static Result<launcher::friends::PeerOptionalText> read(const Gathered& value) {
    if (!value.is_string()) return launcher::friends::PeerOptionalText{};
    return launcher::friends::PeerOptionalText{value.get<std::string>()};
  }
  static nlohmann::json write(const launcher::friends::PeerOptionalText& value) {
    return value.text ? nlohmann::json(*value.text) : nlohmann::json();
  }
};

namespace launcher::records {

template <>
inline constexpr auto describe<friends::PeerMessageType> =
    record<friends::PeerMessageType>("PeerMessageType", member("type", &friends::PeerMessageType::type)).object_only();

template <>
inline constexpr auto describe<friends::ModNotice> =
    record<friends::ModNotice>("ModNotice", member("body", &friends::ModNotice::body),
                               member("title", &friends::ModNotice::title))
        .object_only();

template <>
inline constexpr auto describe<friends::ModInvite> =
    record<friends::ModInvite>("ModInvite", member("uuid", &friends::ModInvite::uuid),
                               member("lanPort", &friends::ModInvite::lanPort))
        .object_only();

template <>
inline constexpr auto describe<friends::ModPromptResult> =
    record<friends::ModPromptResult>("ModPromptResult", member("accept", &friends::ModPromptResult::accept),
                                     member("lanPort", &friends::ModPromptResult::lanPort),
                                     member("requestId", &friends::ModPromptResult::requestId),
                                     member("gamemode", &friends::ModPromptResult::gamemode))
        .object_only();

template <>
inline constexpr auto describe<friends::ModInviteAnswer> =
    record<friends::ModInviteAnswer>("ModInviteAnswer", member("inviteId", &friends::ModInviteAnswer::inviteId))
        .object_only();

template <>
inline constexpr auto describe<friends::ModStateReport> =
    record<friends::ModStateReport>("ModStateReport", member("state", &friends::ModStateReport::state),
                                    member("server", &friends::ModStateReport::server))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceInvite> =
    record<friends::ServiceInvite>("ServiceInvite", member("inviteId", &friends::ServiceInvite::inviteId),
                                   member("from", &friends::ServiceInvite::from),
                                   member("fromName", &friends::ServiceInvite::fromName),
                                   member("pack", &friends::ServiceInvite::pack),
                                   member("expiresIn", &friends::ServiceInvite::expiresIn))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceInviteCancelled> =
    record<friends::ServiceInviteCancelled>("ServiceInviteCancelled",
                                            member("inviteId", &friends::ServiceInviteCancelled::inviteId),
                                            member("reason", &friends::ServiceInviteCancelled::reason))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceInviteDeclined> =
    record<friends::ServiceInviteDeclined>("ServiceInviteDeclined",
                                           member("name", &friends::ServiceInviteDeclined::name))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceError> =
    record<friends::ServiceError>("ServiceError", member("code", &friends::ServiceError::code),
                                  member("message", &friends::ServiceError::message))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceTextures> =
    record<friends::ServiceTextures>("ServiceTextures", member("uuid", &friends::ServiceTextures::uuid))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceJoinMessage> =
    record<friends::ServiceJoinMessage>("ServiceJoinMessage",
                                        member("requestId", &friends::ServiceJoinMessage::requestId))
        .object_only();

}  // namespace launcher::records
