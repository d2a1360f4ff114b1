#include "friends/message_reading.h"

#include "records/json_fields.h"

namespace launcher::friends {

using records::value_of;

std::optional<std::uint64_t> reply_id(const nlohmann::json& message) {
  const auto& re = value_of(message, "re");
  if (!re.is_number_integer() || (!re.is_number_unsigned() && re.get<std::int64_t>() < 0)) return std::nullopt;
  return re.get<std::uint64_t>();
}

void replace_lists(FriendsState& state, const nlohmann::json& message) {
  state.friends = records::array_of(message, "friends");
  state.incoming = records::array_of(message, "incoming");
  state.outgoing = records::array_of(message, "outgoing");
}

bool set_friend_presence(FriendsState& state, const nlohmann::json& message) {
  const auto& uuid = value_of(message, "uuid");
  for (auto& friend_ : state.friends) {
    if (value_of(friend_, "uuid") != uuid) continue;
    if (!friend_.is_object()) return false;
    const auto& presence = value_of(message, "presence");
    if (auto it = friend_.find("presence"); it != friend_.end() && *it == presence) return false;
    friend_["presence"] = presence;
    return true;
  }
  return false;
}

std::string friends_state_json(const FriendsState& state) {
  nlohmann::ordered_json out;
  out["connected"] = state.connected;
  out["friends"] = state.friends;
  out["incoming"] = state.incoming;
  out["outgoing"] = state.outgoing;
  out["inWorld"] = state.inWorld;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace launcher::friends
