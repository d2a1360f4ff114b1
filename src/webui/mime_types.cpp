/*
 * Picks a content type from the last dot in the path's last segment, looked up in a fixed table.
 * The answer views a string literal, so it outlives the path.
 */
#include "webui/mime_types.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/ascii_text.h"

namespace launcher::webui {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
}};

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name without a dot, or with only a leading one such as ".html", has no ending.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  // Lowered because the table holds lower case only: "/img/LOGO.PNG" gives ".png" and so
  // image/png.
  const std::string ending = ascii_lower(name.substr(dot));
  for (const auto& [suffix, type] : kTypes)
    if (suffix == ending) return type;
  return "application/octet-stream";
}

}  // namespace launcher::webui
