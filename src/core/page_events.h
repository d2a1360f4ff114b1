// Every event the native side sends the pages, by name. The pages' name
// check (tests/ui) holds both sides to this list: each event the pages listen
// to and each name the native code emits must be here.
#pragma once

#include <array>
#include <string_view>

namespace launcher {

inline constexpr std::array<std::string_view, 19> kPageEvents = {
    "catalog:updated",  "account:ended",     "msa:progress",     "update:status",
    "folder:moving",    "packs:changed",     "launch:progress",  "launch:done",
    "launch:failed",    "launch:cancelled",  "game:exited",      "friends:state",
    "friends:join",     "friends:invite",    "friends:invite-cancelled",
    "friends:notice",   "friends:switching", "friends:incoming", "friends:textures",
};

}  // namespace launcher
