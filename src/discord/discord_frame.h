// Frames of the Discord client's local IPC over its socket.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "runtime/deadline.h"
#include "discord/discord_frame_codec.h"
#include "runtime/runtime.h"

namespace launcher::discord {

inline constexpr std::string_view kOversizedFrame = "oversized frame";
inline constexpr std::string_view kNoAnswer = "Discord didn't answer";
inline constexpr std::string_view kNotReading = "Discord stopped reading";

using DiscordSocket = boost::asio::local::stream_protocol::socket;

// Writes the whole frame by the deadline. Failures: kNotReading when the
// deadline comes first (the frame may be half sent), else the system's text.
runtime::Task<Result<void>> discord_write_frame(DiscordSocket& socket, std::uint32_t opcode, nlohmann::json body,
                                                runtime::Deadline deadline);

// Reads one whole frame by the deadline. Failures: kNoAnswer when the
// deadline comes first, kOversizedFrame for a body over the limit (refused
// by its header, before any of it is read), else the system's text (an end
// of the stream included).
runtime::Task<Result<DiscordFrame>> discord_read_frame(DiscordSocket& socket, runtime::Deadline deadline);

}  // namespace launcher::discord
