// Invitations into a world: inviting a friend from inside the game, and
// accepting or declining an invitation received from one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"
#include "friends/friends.h"
#include "runtime/runtime.h"

namespace launcher::friends {

// Invitations kept at once. Friends invite one at a time, so this is far
// more than a player meets; a service that sends more cannot grow the map.
inline constexpr std::size_t kMostInvites = 64;

// Keeps the invitation under id, first dropping the oldest when kMostInvites
// are kept. Invitations have no time of their own here: the service
// withdraws those that run out.
void keep_invite(std::map<std::string, Invite>& invites, const std::string& id, Invite invite);

// Joins the inviter's world; answers the service's answer to the join
// request. Every failure is also shown as a notice, in the game and on the
// pages.
runtime::Task<Result<nlohmann::json>> accept_invite(Friends& friends, App app, std::string invite_id);

// What the game is told when an invitation or an accept from the game is
// refused because kMostModRequests still run.
inline constexpr std::string_view kTooManyModRequests = "Too many invitations at once; try again in a moment";

// accept_invite for an answer given in the game: the outcome reaches the
// player through the events, so the result is dropped. Refused while
// kMostModRequests run, with the mod's notice of a failed join.
runtime::Task<void> accept_invite_task(App app, std::string invite_id);
void spawn_accept_invite(const App& app, std::string invite_id);

// Closes the game's prompt and, when the invitation was still open, tells
// the friends service.
void decline_invite(Friends& friends, const App& app, const std::string& invite_id);

// Sends the friends service the invitation the mod asked for, and tells the
// mod and the pages how it went.
// spawn_invite_friend is refused while kMostModRequests run, with the mod's
// answer of a failed invitation.
runtime::Task<void> invite_friend(App app, std::string uuid);
void spawn_invite_friend(const App& app, std::string uuid);

}  // namespace launcher::friends
