// One open link to the Discord client: the handshake that opens it and the
// SET_ACTIVITY command that changes what it shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "discord/discord_frame.h"
#include "runtime/runtime.h"

namespace launcher::discord {

struct DiscordConnection {
  std::string application_id;
  DiscordSocket socket;
  std::uint64_t counter = 0;  // of nonces; the first command sends "1"
  // Nothing yet, JSON null (cleared), or the activity object last sent.
  std::optional<nlohmann::json> last_sent;
};

// Opens the first of the paths that is the user's own socket and accepts a
// connection, then shakes hands for the application, all within timeout.
// None when no socket opens, the handshake cannot be written, no answer
// comes in time, or the client refuses the application id.
runtime::Task<std::optional<DiscordConnection>> discord_connect(std::vector<std::filesystem::path> paths,
                                                                std::string application_id,
                                                                runtime::Duration timeout);

// Frames a command reads while it waits for its answer, pings included,
// before it gives up: Discord sends a client only the events it subscribed
// to, and this one subscribes to none. A peer that floods otherwise burns a
// core for the whole answer time.
inline constexpr int kMostFramesPerAnswer = 64;

// Whether a refusal by the client is written to standard error. The command
// that clears the presence before the link closes reports nothing.
enum class Refusal { report, ignore };

// Sends one SET_ACTIVITY (null clears) and waits for the answer with its
// nonce, answering pings meanwhile; all of it within timeout and
// kMostFramesPerAnswer frames. A refusal by the client is written to standard error
// (unless ignored) and still counts as sent, so it is not repeated. After a
// failure the link may be mid-frame: close it.
runtime::Task<Result<void>> discord_set_activity(DiscordConnection& connection, nlohmann::json activity,
                                                 runtime::Duration timeout, Refusal refusal = Refusal::report);

}  // namespace launcher::discord
