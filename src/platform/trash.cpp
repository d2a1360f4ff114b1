/*
 * Hands one path to GIO, blocking until it is done, and turns a GError into the Result's failure
 * text.
 */
#include "platform/trash.h"

#include <gio/gio.h>

namespace launcher::platform {

Result<void> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  // Copied before g_error_free releases the text.
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail(std::move(message));
}

}  // namespace launcher::platform
