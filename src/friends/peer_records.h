// The members the launcher reads out of the friends service's and the
// companion mod's messages, one record a message type. Peers of every
// version send these, so the records take what the handlers always took: a
// member the handlers pass on is kept as it came (null when missing), one
// they read as text is a text only when it is one, and members nobody reads
// are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The id of a request a message answers: a whole number of 0 or more;
// negative numbers, fractions and anything else are no ids.
struct PeerId {
  std::optional<std::uint64_t> id;
};

// A member passed on as it came, told apart from a missing one: given when
// the key is there, even as null.
struct PeerGiven {
  std::optional<nlohmann::json> value;
};

// The elements of an array; empty when missing or of any other type.
struct PeerArray {
  std::vector<nlohmann::json> items;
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

// The service's answer to a join_request the launcher sent.
struct ServiceJoinRequested {
  PeerText requestId;
  nlohmann::json expiresIn;
};

// An answer to a request the launcher made ("re" names it).
struct ServiceReply {
  PeerId re;
};

// welcome and friends, and the lists fetched over HTTP.
struct ServiceLists {
  PeerArray friends;
  PeerArray incoming;
  PeerArray outgoing;
};

struct ServiceFriendPresence {
  nlohmann::json uuid;
  nlohmann::json presence;
};

// An entry of the friends list, as the service sent it and the state keeps it.
struct ServiceFriend {
  nlohmann::json uuid;
  nlohmann::json username;
  PeerGiven presence;
};

// A friend's presence as the list holds it.
struct ServicePresence {
  nlohmann::json state;
  nlohmann::json pack;
};

struct ServiceJoinRequest {
  nlohmann::json from;
  nlohmann::json fromName;
  nlohmann::json invited;
};

struct ServiceJoinAccepted {
  nlohmann::json gamemode;
  nlohmann::json from;
  nlohmann::json fromName;
  PeerOptionalText relayToken;
};

struct ServiceJoinAnswer {
  nlohmann::json accept;
};

struct ServiceJoinCancel {
  nlohmann::json reason;
};

struct ServiceSessionReady {
  PeerText joinToken;
};

struct ServiceHostLeft {
  nlohmann::json name;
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

template <>
struct launcher::records::converter<launcher::friends::PeerId> {
  static Result<launcher::friends::PeerId> read(const Gathered& value) {
    if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0))
      return launcher::friends::PeerId{};
    return launcher::friends::PeerId{value.get<std::uint64_t>()};
  }
  static nlohmann::json write(const launcher::friends::PeerId& value) {
    return value.id ? nlohmann::json(*value.id) : nlohmann::json();
  }
};

template <>
struct launcher::records::converter<launcher::friends::PeerGiven> {
  static Result<launcher::friends::PeerGiven> read(const Gathered& value) {
    return launcher::friends::PeerGiven{nlohmann::json(value)};
  }
  static nlohmann::json write(const launcher::friends::PeerGiven& value) { return value.value.value_or(nullptr); }
};

template <>
struct launcher::records::converter<launcher::friends::PeerArray> {
  static Result<launcher::friends::PeerArray> read(const Gathered& value) {
    launcher::friends::PeerArray out;
    if (!value.is_array()) return out;
    out.items.reserve(value.size());
    for (const auto& element : value) out.items.emplace_back(element);
    return out;
  }
  static nlohmann::json write(const launcher::friends::PeerArray& value) { return value.items; }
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

template <>
inline constexpr auto describe<friends::ServiceJoinRequested> =
    record<friends::ServiceJoinRequested>("ServiceJoinRequested",
                                          member("requestId", &friends::ServiceJoinRequested::requestId),
                                          member("expiresIn", &friends::ServiceJoinRequested::expiresIn))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceReply> =
    record<friends::ServiceReply>("ServiceReply", member("re", &friends::ServiceReply::re))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceLists> =
    record<friends::ServiceLists>("ServiceLists", member("friends", &friends::ServiceLists::friends),
                                                  member("incoming", &friends::ServiceLists::incoming),
                                                  member("outgoing", &friends::ServiceLists::outgoing))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceFriendPresence> =
    record<friends::ServiceFriendPresence>("ServiceFriendPresence",
                                           member("uuid", &friends::ServiceFriendPresence::uuid),
                                           member("presence", &friends::ServiceFriendPresence::presence))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceFriend> =
    record<friends::ServiceFriend>("ServiceFriend", member("uuid", &friends::ServiceFriend::uuid),
                                                    member("username", &friends::ServiceFriend::username),
                                                    member("presence", &friends::ServiceFriend::presence))
        .object_only();

template <>
inline constexpr auto describe<friends::ServicePresence> =
    record<friends::ServicePresence>("ServicePresence", member("state", &friends::ServicePresence::state),
                                                        member("pack", &friends::ServicePresence::pack))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceJoinRequest> =
    record<friends::ServiceJoinRequest>("ServiceJoinRequest",
                                        member("from", &friends::ServiceJoinRequest::from),
                                        member("fromName", &friends::ServiceJoinRequest::fromName),
                                        member("invited", &friends::ServiceJoinRequest::invited))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceJoinAccepted> =
    record<friends::ServiceJoinAccepted>("ServiceJoinAccepted",
                                         member("gamemode", &friends::ServiceJoinAccepted::gamemode),
                                         member("from", &friends::ServiceJoinAccepted::from),
                                         member("fromName", &friends::ServiceJoinAccepted::fromName),
                                         member("relayToken", &friends::ServiceJoinAccepted::relayToken))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceJoinAnswer> =
    record<friends::ServiceJoinAnswer>("ServiceJoinAnswer", member("accept", &friends::ServiceJoinAnswer::accept))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceJoinCancel> =
    record<friends::ServiceJoinCancel>("ServiceJoinCancel", member("reason", &friends::ServiceJoinCancel::reason))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceSessionReady> =
    record<friends::ServiceSessionReady>("ServiceSessionReady",
                                         member("joinToken", &friends::ServiceSessionReady::joinToken))
        .object_only();

template <>
inline constexpr auto describe<friends::ServiceHostLeft> =
    record<friends::ServiceHostLeft>("ServiceHostLeft", member("name", &friends::ServiceHostLeft::name))
        .object_only();

}  // namespace launcher::records
