// The pages embedded in the executable: each file's path ("/index.html") and
// its bytes compressed with Brotli at build time, plus the script hashes that
// join the content-security policy.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace launcher::webui {

// The pages' own origin; the window loads kStartAddress and may navigate
// only within the origin.
inline constexpr std::string_view kAppScheme = "hearthlode";
inline constexpr std::string_view kStartAddress = "hearthlode://app/index.html";
bool is_app_address(std::string_view uri);

struct PageAsset {
  std::string_view path;
  std::string_view brotli;
};

struct PageAssets {
  std::span<const PageAsset> files;
  std::span<const std::string_view> script_hashes;  // "'sha256-...'", one per script file
  std::string_view policy;  // the policy text as kept in the source tree
};

// The asset a request path names ("/" and "" name "/index.html"); a query or
// fragment is ignored.
const PageAsset* find_asset(const PageAssets& assets, std::string_view request_path);

Result<std::string> decompress(const PageAsset& asset);

// The response header value: the policy's directives (one a line in the
// source text, blank lines and "#" comments skipped) joined with "; ", and
// the script hashes added to the script sources beside 'self'.
std::string content_security_policy(std::string_view policy_text,
                                    std::span<const std::string_view> script_hashes);

}  // namespace launcher::webui
