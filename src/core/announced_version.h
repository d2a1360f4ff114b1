// The launcher version this program gives its peers: the friends service in
// its "hello" and the companion mod in its "welcome". Peers know the launcher
// by this fixed text, so it stays as it is when the package version
// (HEARTHLODE_VERSION) moves.
#pragma once

#include <string_view>

namespace launcher {

inline constexpr std::string_view kAnnouncedLauncherVersion = "0.1.0";

}  // namespace launcher
