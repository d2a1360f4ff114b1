// Which links the pages may open: http or https only, and then either a link
// of the catalog (byte for byte) or one under a Microsoft sign-in prefix.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "runtime/runtime.h"

namespace launcher::commands {

inline constexpr std::array<std::string_view, 4> kAllowedLinkPrefixes = {
    "https://www.microsoft.com/",          // the Microsoft web site (device-code page)
    "https://microsoft.com/",              // the same under its bare domain
    "https://login.live.com/",             // Microsoft account sign-in
    "https://login.microsoftonline.com/",  // Microsoft identity platform sign-in
};

// The link is http or https and a catalog link or under an allowed prefix.
bool link_allowed(std::string_view url, const std::vector<std::string>& catalog_links);

// Checks the link against the catalog held in memory (never the network) and
// opens it with the desktop's handler; "That link can't be opened from the
// launcher" when it may not be opened.
runtime::Task<Result<void>> open_url(App app, std::string url);

}  // namespace launcher::commands
