// Frames of the Discord client's local IPC over its socket.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "discord/discord_frame_codec.h"
#include "runtime/runtime.h"

namespace launcher::discord {

inline constexpr std::string_view kOversizedFrame = "oversized frame";
inline constexpr std::string_view kNoAnswer = "Discord didn't answer";

using DiscordSocket = boost::asio::local::stream_protocol::socket;

// Writes the whole frame; the failure is the system's text.
runtime::Task<Result<void>> discord_write_frame(DiscordSocket& socket, std::uint32_t opcode, nlohmann::json body);

// Reads one whole frame within timeout. Failures: kNoAnswer when the time
// runs out, kOversizedFrame for a body over the limit, else the system's
// text (an end of the stream included).
runtime::Task<Result<DiscordFrame>> discord_read_frame(DiscordSocket& socket, runtime::Duration timeout);

}  // namespace launcher::discord
