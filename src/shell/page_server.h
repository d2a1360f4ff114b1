// Serves the embedded pages under hearthlode://app/, registered as a secure,
// CORS-enabled scheme (ES modules load only from such origins), each file with
// its content type and the content-security policy as a response header.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "webui/page_assets.h"

namespace launcher::shell {

void register_page_scheme(WebKitWebContext* context, const webui::PageAssets& pages, std::string policy_header);

}  // namespace launcher::shell
