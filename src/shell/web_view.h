// The web view that shows the pages, with its safety settings: it navigates
// only within the app's origin, opens no windows, offers no developer tools,
// keeps file URLs closed, and stores the pages' local storage in the data
// folder so that it survives restarts.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "webui/page_assets.h"

namespace launcher::shell {

// Fixed so that the pages always see the same platform; it names Linux.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Hearthlode/0.1.4";

struct WebViewSetup {
  const webui::PageAssets* pages = nullptr;
  std::string policy_header;
  std::filesystem::path website_data;  // local storage and the web view's caches
  bool without_compositing = false;     // see rendering_path.h
  bool view_transitions = true;         // see rendering_path.h
};

// A web view on a fresh web context serving the pages. `content` carries the
// bridge's script and message handler.
WebKitWebView* create_web_view(const WebViewSetup& setup, WebKitUserContentManager* content);

}  // namespace launcher::shell
