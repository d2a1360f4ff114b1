// launcher::friends::Friends: everything the friends side knows at run time.
// Each part has a lock of its own (or is atomic). A caller copies or changes
// one part, lets it go, and only then sends, emits or waits. Two orders of
// locks held together exist: pending_join, then send_queue (a cancelled join
// is queued under the join's lock, so that a join started meanwhile comes
// after it); and the state sends' throttle, then mod_friends_list, then
// friends_state or the mod's connection (a list is read and sent as one
// step, so that an older one never lands after a newer one).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/guarded.h"
#include "friends/friends_state.h"
#include "friends/running_game.h"
#include "runtime/peer_tasks.h"
#include "runtime/runtime.h"
#include "runtime/sync.h"
#include "runtime/throttle.h"

namespace launcher::friends {

// The join this player asked for and waits on.
struct PendingJoin {
  std::string requestId;    // empty while the join request is on its way
  std::string profileId;
  std::uint64_t claim = 0;  // tells the request_join that holds the slot from a later one
};

// An invitation received and not answered yet.
struct Invite {
  std::string from;
  std::string fromName;
  std::optional<std::string> pack;
  std::uint64_t arrival = 0;  // later invitations have larger numbers
};

// One thing for the connection task to do, in the order they came: write a
// queued message, handle one that arrived, send a heartbeat, or end.
struct ConnectionEvent {
  enum class Kind { outgoing, incoming, tick, closed, failed };
  Kind kind;
  nlohmann::json message;  // outgoing
  std::string text;        // incoming text, or what failed
};

// The sending end of a connection's queue: messages that friends_send
// queues go in here, between what the socket and the heartbeat put in.
using SendQueue = std::shared_ptr<runtime::Queue<ConnectionEvent>>;
// Where a request's answer is put; closed without a value when the
// connection that carried it is gone.
using ReplySlot = std::shared_ptr<runtime::Queue<nlohmann::json>>;

// Durations of the friends connection; tests scale them down.
struct FriendsTimings {
  runtime::Duration heartbeat = std::chrono::seconds{20};        // between heartbeats; the first goes at once
  runtime::Duration connect_timeout = std::chrono::seconds{10};  // opening the socket
  runtime::Duration request_timeout = std::chrono::seconds{10};  // waiting for a request's answer
  runtime::Duration first_retry = std::chrono::seconds{1};       // doubled after every wait
  runtime::Duration longest_retry = std::chrono::seconds{30};
  runtime::Duration quit_poll = std::chrono::milliseconds{100};  // between looks at a game asked to close for a join
  runtime::Duration relay_connect = std::chrono::seconds{10};    // reaching the relay
  runtime::Duration relay_answer = std::chrono::seconds{10};     // the relay's whole answer line
  runtime::Duration relay_idle = std::chrono::seconds{60};       // a relay WebSocket without a sign of life
  runtime::Duration relay_close = std::chrono::seconds{5};       // a relay WebSocket's close frame unanswered
  // Between two friends:state sends while changes keep coming: each carries
  // the whole lists, so a burst of small changes is told as one send at the
  // end of the interval. The first change after quiet is told at once.
  runtime::Duration state_interval = std::chrono::milliseconds{500};
};

struct FriendsOptions {
  FriendsTimings timings;
  // Tests only: an authority (PEM) trusted in place of the system's.
  std::string authority_pem;
};

// Calls into the packs side, given when the state is made.
struct FriendsHooks {
  // The packs that friends share: emptying the list (and telling the pages)
  // and starting its refresh.
  std::function<void(const App&)> clear_shared_packs;
  std::function<void(const App&)> refresh_shared_packs;
};

// Invitations the mod asked for, or answered, whose requests run at once.
// Each waits at most a request's time-out; a mod that sends lines faster
// than that is not followed further.
inline constexpr std::size_t kMostModRequests = 4;

// The friends list the companion mod was last sent, and the connection that
// took it: a list that would tell that mod nothing new is not sent again.
struct ModFriendsList {
  std::weak_ptr<const void> connection;
  nlohmann::json friends;
};

struct Friends {
  explicit Friends(FriendsOptions options = {}, FriendsHooks hooks = {})
      : options(std::move(options)), hooks(std::move(hooks)) {}

  const FriendsOptions options;
  const FriendsHooks hooks;
  Guarded<SendQueue> send_queue;
  Guarded<std::optional<runtime::AbortHandle>> connection_task;
  Guarded<std::optional<RunningGame>> running_game;
  Guarded<std::optional<runtime::AbortHandle>> host_tunnel;
  Guarded<std::optional<runtime::AbortHandle>> join_listener;
  // The invitations of the mod's lines (sent or accepted): they end with the
  // mod's connection and with the account.
  runtime::PeerTasks mod_requests{kMostModRequests};
  Guarded<FriendsState> friends_state;
  // Sends friends:state and the mod's list (see FriendsTimings::state_interval).
  runtime::Throttle state_sends{options.timings.state_interval};
  Guarded<ModFriendsList> mod_friends_list;
  Guarded<std::optional<nlohmann::json>> mod_state;
  Guarded<std::map<std::uint64_t, ReplySlot>> pending_requests;
  std::atomic<std::uint64_t> next_request_id{0};
  Guarded<std::optional<PendingJoin>> pending_join;
  Guarded<std::map<std::string, Invite>> invites;
  Guarded<std::optional<std::uint16_t>> lan_port;
  std::atomic<bool> started{false};
  // Moved on by every reset. A connection task, and the messages it handles,
  // belong to the generation it was started in: what one of them would
  // write after a reset (a message handled while the reset runs) is dropped.
  std::atomic<std::uint64_t> generation{0};
};

// Runs fn on part under its lock, but only while the friends side is still
// in generation; false when a reset has come since. A reset moves the
// generation on before it empties anything, so a write that passes the check
// is emptied by the reset after it.
template <class T, class F>
bool write_in_generation(const Friends& friends, std::uint64_t generation, Guarded<T>& part, F&& fn) {
  return part.with([&](T& value) {
    if (friends.generation.load() != generation) return false;
    std::forward<F>(fn)(value);
    return true;
  });
}

// Registers an empty Friends state; start-up calls it once.
void register_friends(const App& app, FriendsHooks hooks, FriendsOptions options = {});

}  // namespace launcher::friends
