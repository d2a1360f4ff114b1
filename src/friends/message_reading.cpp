#include "friends/message_reading.h"

#include "core/shown_text.h"
#include "friends/peer_records.h"

namespace launcher::friends {

std::optional<std::uint64_t> reply_id(const nlohmann::json& message) {
  const auto reply = peer_record<ServiceReply>(message);
  return reply ? reply->re.id : std::nullopt;
}

namespace {

// The texts the pages show of a friend or a request: its name, and the pack
// and server its presence names, each cut where it enters the lists.
void bound_presence(nlohmann::json& presence) {
  cut_shown_name(presence, "pack");
  cut_shown_name(presence, "server");
}

void bound_shown_texts(nlohmann::json& person) {
  cut_shown_name(person, "username");
  if (person.is_object())
    if (auto presence = person.find("presence"); presence != person.end()) bound_presence(*presence);
}

std::vector<nlohmann::json> shown_list(std::vector<nlohmann::json> list) {
  for (auto& person : list) bound_shown_texts(person);
  return list;
}

}  // namespace

void replace_lists(FriendsState& state, const nlohmann::json& message) {
  auto lists = peer_record<ServiceLists>(message).value_or(ServiceLists{});
  state.friends = shown_list(std::move(lists.friends.items));
  state.incoming = shown_list(std::move(lists.incoming.items));
  state.outgoing = shown_list(std::move(lists.outgoing.items));
}

bool set_friend_presence(FriendsState& state, const nlohmann::json& message) {
  const auto told = peer_record<ServiceFriendPresence>(message).value_or(ServiceFriendPresence{});
  for (auto& friend_ : state.friends) {
    // An entry that is no object has no uuid, as a message without one has none.
    const auto listed = peer_record<ServiceFriend>(friend_);
    if ((listed ? listed->uuid : nlohmann::json()) != told.uuid) continue;
    if (!listed) return false;
    auto presence = told.presence;
    bound_presence(presence);
    if (listed->presence.value == presence) return false;
    friend_["presence"] = std::move(presence);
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
