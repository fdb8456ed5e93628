/*
 * Moves a path to the desktop's trash through GIO and turns a GError into a plain text result.
 */
#include "platform/trash.h"

#include <gio/gio.h>

namespace launcher_platform::trash {

launcher_core::Status<std::string> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return launcher_core::ok_unit();
  // The text is copied before g_error_free releases the message it comes from.
  std::string description = error != nullptr && error->message != nullptr ? error->message : "无法移到回收站";
  if (error != nullptr) g_error_free(error);
  return launcher_core::err(std::move(description));
}

}  // namespace launcher_platform::trash
