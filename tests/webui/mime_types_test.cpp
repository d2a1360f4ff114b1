/*
 * Checks the content type mime_type_for picks from a path's extension.
 */
#include "webui/mime_types.h"

#include <gtest/gtest.h>

namespace launcher::webui {
namespace {

TEST(MimeTypes, PageFilesGetTheTypesBrowsersInsistOn) {
  struct Case {
    std::string_view path, type;
  };
  // Case does not matter, and only the last dot of the last segment counts: skinview3d.bundle.js
  // is a script, while /js.d/file has no extension. A leading dot, as in /.hidden, starts none
  // either.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/js/views/pack-editor.js", "text/javascript; charset=utf-8"},
      {"/css/base.css", "text/css; charset=utf-8"},
      {"/img/LOGO.PNG", "image/png"},
      {"/art/icon.svg", "image/svg+xml"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/vendor/skinview3d/skinview3d.bundle.js", "text/javascript; charset=utf-8"},
      {"/vendor/skinview3d/LICENSE", "application/octet-stream"},
      {"/.hidden", "application/octet-stream"},
      {"/js.d/file", "application/octet-stream"},
      {"/data.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace launcher::webui
