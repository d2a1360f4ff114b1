// Content types of the embedded page files, by file ending.
#pragma once

#include <string_view>

namespace launcher::webui {

// "text/javascript" for scripts (ES modules are refused under any other
// JavaScript type), text types with their charset; application/octet-stream
// for endings the pages do not use.
std::string_view mime_type_for(std::string_view path);

}  // namespace launcher::webui
