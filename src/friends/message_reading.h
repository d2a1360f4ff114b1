// What the launcher reads out of a friends-service message before it acts on
// it: the request it answers, and what it changes in the lists the pages
// see. Kept apart from the state objects so that it can be tried alone on
// any text the service might send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "friends/friends_state.h"

namespace launcher::friends {

// The id of the request the message answers: its "re" when that is a whole
// number of 0 or more; negative numbers, fractions and texts are no ids.
std::optional<std::uint64_t> reply_id(const nlohmann::json& message);

// Puts the service's "friends", "incoming" and "outgoing" arrays in place of
// the lists; a missing one, or one of another type, leaves its list empty.
void replace_lists(FriendsState& state, const nlohmann::json& message);

// A friend_presence message: the friend with the message's uuid gets its
// presence; other friends stay as they are. False when nothing changed (no
// friend has that uuid, or it has that presence already).
bool set_friend_presence(FriendsState& state, const nlohmann::json& message);

// Compact, keys in the order connected, friends, incoming, outgoing, inWorld.
std::string friends_state_json(const FriendsState& state);

}  // namespace launcher::friends
