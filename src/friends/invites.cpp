/*
 * Carries invitations from the shared map to a join or a decline, and sends the player's own
 * invitations to the service. Taking an invitation out of the map is what decides who acts on it:
 * accepting, declining and a cancellation by the service each remove it, and whoever comes second
 * finds nothing. The spawn functions start the same work as tasks for the mod's lines, up to a
 * limit; past it they answer the mod at once and leave the state as it was.
 */
#include "friends/invites.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/bidi_isolate.h"
#include "core/logged_failure.h"
#include "friends/friends_connection.h"
#include "friends/friends_events.h"
#include "friends/join_request.h"
#include "friends/peer_records.h"
#include "friends/players_game.h"
#include "packs/pack_profile.h"

namespace launcher::friends {
namespace {

using nlohmann::json;

// Finds and erases under one lock, so that two answers to the same invitation cannot both get it.
std::optional<Invite> remove_invite(Friends& friends, const std::string& invite_id) {
  return friends.invites.with([&](std::map<std::string, Invite>& invites) -> std::optional<Invite> {
    auto it = invites.find(invite_id);
    if (it == invites.end()) return std::nullopt;
    auto invite = std::move(it->second);
    invites.erase(it);
    return invite;
  });
}

// Looks through a copy of the lists, so no lock is held meanwhile. Entries whose uuid is no string
// are skipped before get_ref, which would throw on them. Empty when the uuid is not on the list or
// its name is no string.
std::string friend_name(const Friends& friends, const std::string& uuid) {
  for (const auto& entry : friends_snapshot(friends).friends) {
    const auto friend_ = peer_record<ServiceFriend>(entry);
    if (!friend_ || !friend_->uuid.is_string() || friend_->uuid.get_ref<const std::string&>() != uuid) continue;
    return friend_->username.is_string() ? friend_->username.get<std::string>() : std::string();
  }
  return {};
}

// Starts a task for a mod's line unless kMostModRequests still run, and
// answers whether it started.
bool spawn_mod_request(const App& app, runtime::Task<void> task) {
  return app.state<Friends>().mod_requests.start(app.runtime().executor(), std::move(task));
}

// The mod's answer to an invitation it asked for.
json invite_result(const std::string& uuid, const std::string& name, bool ok, const std::string& message) {
  return {{"message", message}, {"name", name}, {"ok", ok}, {"type", "invite_result"}, {"uuid", uuid}};
}

std::string join_failed_title(const std::string& name) { return fmt::format("Couldn't join {}", name); }

// The mod's notice of a join that did not come about.
json join_failed_notice(const std::string& name, const std::string& message) {
  return {{"body", message}, {"title", join_failed_title(name)}, {"type", "notice"}};
}

}  // namespace

// The map is sorted by id, so age is kept in arrival. The caller holds the lock of the
// invitations.
void keep_invite(std::map<std::string, Invite>& invites, const std::string& id, Invite invite) {
  // An id sent again replaces its old entry, which emplace alone would not do, and does not push
  // out another: with 64 kept, this one among them, 63 remain and the loop below drops none.
  invites.erase(id);
  std::uint64_t latest = 0;
  for (const auto& [key, kept] : invites) latest = std::max(latest, kept.arrival);
  while (invites.size() >= kMostInvites) {
    auto oldest = std::ranges::min_element(invites, {}, [](const auto& entry) { return entry.second.arrival; });
    invites.erase(oldest);
  }
  // One above the highest kept: after arrivals 3 and 5 comes 6, and in an empty map 1. The newest
  // is thus never the minimum that the loop picks while older ones are kept.
  invite.arrival = latest + 1;
  invites.emplace(id, std::move(invite));
}

runtime::Task<Result<json>> accept_invite(Friends& friends, App app, std::string invite_id) {
  // Closes the game's prompt first, whatever becomes of the accept.
  mod_send(app, {{"inviteId", invite_id}, {"type", "invite_cancelled"}});
  // Gone from here on, even when the join fails; a second accept of the same id ends as expired.
  auto invite = remove_invite(friends, invite_id);
  const std::string name = invite ? invite->fromName : std::string("your friend");
  // The pages show the title as it is: the friend's name sits in an isolate there.
  const std::string shown_name = invite ? bidi_isolate(invite->fromName) : name;

  std::optional<std::string> failure;
  std::optional<server::Profile> profile;
  // The order matters: each check relies on the one before, and past the last one both invite and
  // profile are set.
  if (!invite) failure = "That invite has expired";
  else if (!invite->pack) failure = "They aren't playing a modpack";
  else if (profile = packs::find_profile(app, *invite->pack); !profile) failure = "You don't have their modpack";

  if (!failure) {
    // Named first: g++ 12 mishandles temporaries in a co_await expression.
    std::string from = invite->from;
    // A copy, because profile is read again for the event after the wait.
    server::Profile target = *profile;
    std::optional<std::string> answering = invite_id;
    auto answer = co_await request_join(friends, app, std::move(from), std::move(target), std::move(answering));
    if (answer) {
      // An answer that cannot be read as this record still counts as accepted; the event then
      // carries the record's defaults.
      const auto requested = peer_record<ServiceJoinRequested>(*answer).value_or(ServiceJoinRequested{});
      emit_join_event(app, requested.requestId.text, "invite_accepted",
                      {{"expiresIn", requested.expiresIn},
                       {"friend", {{"username", invite->fromName}, {"uuid", invite->from}}},
                       {"profileId", profile->id}});
      co_return answer;
    }
    // A refusal by the service joins the local failures, so all of them reach the game and the
    // pages by the same notices below.
    failure = answer.error();
  }

  mod_send(app, join_failed_notice(name, *failure));
  app.emit("friends:notice", {{"body", *failure}, {"ok", false}, {"title", join_failed_title(shown_name)}});
  co_return fail(*failure);
}

runtime::Task<void> accept_invite_task(App app, std::string invite_id) {
  auto& friends = app.state<Friends>();
  auto accepted = co_await accept_invite(friends, app, std::move(invite_id));
  log_if_failed("friends", accepted);
}

void spawn_accept_invite(const App& app, std::string invite_id) {
  // The task gets a copy of the id, as the refusal below still needs it to look up the name.
  if (spawn_mod_request(app, accept_invite_task(app, invite_id))) return;
  // The invitation stays, so that the player can accept it again.
  const std::string name = app.state<Friends>().invites.with([&](const std::map<std::string, Invite>& invites) {
    auto it = invites.find(invite_id);
    return it == invites.end() ? std::string("your friend") : it->second.fromName;
  });
  // Only the game hears of it: a mod that sends lines this fast would bury
  // the pages in notices.
  mod_send(app, join_failed_notice(name, std::string(kTooManyModRequests)));
}

void decline_invite(Friends& friends, const App& app, const std::string& invite_id) {
  mod_send(app, {{"inviteId", invite_id}, {"type", "invite_cancelled"}});
  // An invitation that is no longer kept was answered, withdrawn or dropped before, so the service
  // is sent no decline for it.
  if (remove_invite(friends, invite_id)) friends_send(friends, {{"inviteId", invite_id}, {"type", "invite_decline"}});
}

runtime::Task<void> invite_friend(App app, std::string uuid) {
  auto& friends = app.state<Friends>();
  // Looked up before the wait, so that the outcome still names a friend who leaves the list
  // meanwhile.
  const auto name = friend_name(friends, uuid);
  json request = {{"to", uuid}, {"type", "invite"}};
  auto answer = co_await friends_request(friends, std::move(request));
  // Any answer counts as invited, and its content is not read; the error text becomes the message
  // shown in the game and on the pages.
  const bool ok = answer.has_value();
  const std::string message = ok ? std::string() : answer.error();
  mod_send(app, invite_result(uuid, name, ok, message));
  app.emit("friends:notice", {{"body", message},
                              {"ok", ok},
                              {"title", ok ? fmt::format("Invited {}", bidi_isolate(name))
                                           : fmt::format("Couldn't invite {}", bidi_isolate(name))}});
}

void spawn_invite_friend(const App& app, std::string uuid) {
  if (spawn_mod_request(app, invite_friend(app, uuid))) return;
  // As for a refused accept, the game alone hears of it.
  mod_send(app, invite_result(uuid, friend_name(app.state<Friends>(), uuid), false,
                                   std::string(kTooManyModRequests)));
}

}  // namespace launcher::friends
