#include "friends/message_reading.h"

#include "friends/peer_records.h"

namespace launcher::friends {

std::optional<std::uint64_t> reply_id(const nlohmann::json& message) {
  const auto reply = peer_record<ServiceReply>(message);
  return reply ? reply->re.id : std::nullopt;
}

void replace_lists(FriendsState& state, const nlohmann::json& message) {
  auto lists = peer_record<ServiceLists>(message).value_or(ServiceLists{});
  state.friends = std::move(lists.friends.items);
  state.incoming = std::move(lists.incoming.items);
  state.outgoing = std::move(lists.outgoing.items);
}

bool set_friend_presence(FriendsState& state, const nlohmann::json& message) {
  const auto told = peer_record<ServiceFriendPresence>(message).value_or(ServiceFriendPresence{});
  for (auto& friend_ : state.friends) {
    // An entry that is no object has no uuid, as a message without one has none.
    const auto listed = peer_record<ServiceFriend>(friend_);
    if ((listed ? listed->uuid : nlohmann::json()) != told.uuid) continue;
    if (!listed) return false;
    if (listed->presence.value == told.presence) return false;
    friend_["presence"] = told.presence;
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
