// The Discord presence task: every few seconds it works out what the
// player's Discord profile should show and brings the Discord client in line,
// connecting, reconnecting and clearing as needed. It reports nothing to the
// pages.
#pragma once

#include <chrono>

#include "core/app.h"
#include "runtime/runtime.h"

namespace launcher::discord {

// Tests scale these down.
struct DiscordTimings {
  runtime::Duration pass_interval = std::chrono::seconds(3);  // from the end of one pass to the next
  runtime::Duration retry_delay = std::chrono::seconds(20);   // after a failed connection or command
  // A handshake, or a command from its write to its answer (pings and
  // other frames on the way included).
  runtime::Duration answer_timeout = std::chrono::seconds(5);
  // The clearing command before a link closes: it is only a courtesy, and
  // a peer that ignores it must not keep the socket once Discord is off.
  runtime::Duration clear_timeout = std::chrono::seconds(1);
};

// Never ends. Needs the Server and Friends states registered.
runtime::Task<void> discord_presence(App app, DiscordTimings timings = {});

// Starts the task for the life of the program.
void start_discord_presence(const App& app, DiscordTimings timings = {});

}  // namespace launcher::discord
