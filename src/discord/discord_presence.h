// The Discord presence task: every few seconds it works out what the
// player's Discord profile should show and brings the Discord client in line,
// connecting, reconnecting and clearing as needed. It reports nothing to the
// pages.
#pragma once

#include <chrono>

#include "core/app.h"
#include "runtime/runtime.h"

namespace launcher::discord {

using namespace std::chrono_literals;

// Tests scale these down.
struct DiscordTimings {
  runtime::Duration pass_interval = 3s;  // from the end of one pass to the next
  runtime::Duration retry_delay = 20s;   // after a failed connection or command
  // A handshake, or a command from its write to its answer (pings and
  // other frames on the way included).
  runtime::Duration answer_timeout = 5s;
  // The clearing command before a link closes: it is only a courtesy, and
  // a peer that ignores it must not keep the socket once Discord is off.
  runtime::Duration clear_timeout = 1s;
};

// Never ends. Needs the Server and Friends states registered.
runtime::Task<void> discord_presence(App app, DiscordTimings timings = {});

// Starts the task for the life of the program.
void start_discord_presence(const App& app, DiscordTimings timings = {});

}  // namespace launcher::discord
