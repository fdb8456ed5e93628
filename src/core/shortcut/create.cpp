/*
 * Turns a request into one shortcut file in a fixed order: the world is checked, the name settled,
 * the icon file written under that name, and last the shortcut that points to it. A refused world
 * therefore returns before anything is written. The requested form selects both the icon format
 * and the shortcut format. A picture that cannot be converted only costs the icon, while an icon
 * folder that cannot be created ends the request.
 */
#include "core/shortcut/create.h"

#include <sys/stat.h>

#include "base/log.h"
#include "core/shortcut/desktop_entry.h"
#include "core/shortcut/icon.h"
#include "core/shortcut/lnk.h"
#include "core/shortcut/play.h"
#include "core/shortcut/world.h"

namespace launcher_core::shortcut {

namespace {

constexpr std::string_view kTarget = "launcher_app_lib::shortcuts";

bool regular_file_at(const std::filesystem::path& p) {
  // stat follows links, so a link to a regular file counts; any failure reads as no file.
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The world's icon.png as the shortcut's icon file; none when there is none or it cannot be made.
Result<std::optional<std::filesystem::path>, CreateError> world_icon(const CreateRequest& rq,
                                                                     const std::filesystem::path& world_dir,
                                                                     const std::string& name) {
  const auto source = world_dir / "icon.png";
  // An empty optional is a success without an icon, which the caller must keep apart from an
  // error.
  if (!regular_file_at(source)) return std::optional<std::filesystem::path>();
  std::error_code ec;
  std::filesystem::create_directories(rq.icons, ec);
  if (ec) return err(CreateError{CreateError::Kind::Folder, {}, rq.icons.string() + ": " + ec.message(), {}});
  const bool lnk = rq.form == ShortcutForm::ShellLink;
  // The file is named after the shortcut, so "Alpha" gives "Alpha.ico" for a Shell Link and
  // "Alpha.png" for a Desktop Entry.
  const auto icon = rq.icons / (name + (lnk ? ".ico" : ".png"));
  auto written = lnk ? write_shortcut_icon(source, icon) : write_shortcut_png(source, icon);
  if (!written) {
    log::warn(kTarget, "世界图标转不了，用启动器的图标",
              {{"error", written.error().to_string() + ": " + written.error().cause}});
    return std::optional<std::filesystem::path>();
  }
  return std::optional<std::filesystem::path>(icon);
}

}  // namespace

// Decided when the program is built. create_shortcut does not ask this; it follows the form in the
// request.
ShortcutForm native_shortcut_form() {
#ifdef _WIN32
  return ShortcutForm::ShellLink;
#else
  return ShortcutForm::DesktopEntry;
#endif
}

Result<std::string, CreateError> create_shortcut(const CreateRequest& rq) {
  std::optional<std::string> world_name;
  std::filesystem::path world_dir;
  if (rq.world) {
    auto folder = world_folder_path(rq.game_dir, *rq.world);
    if (!folder) return err(CreateError{CreateError::Kind::Unsafe, folder.error(), {}, {}});
    world_dir = std::move(folder).value();
    // A folder without level.dat is refused here, before its name is read or an icon is made.
    if (!regular_file_at(world_dir / "level.dat")) return err(CreateError{CreateError::Kind::NoWorld, {}, {}, {}});
    world_name = read_level_name(rq.game_dir, *rq.world);
  }
  std::string name = sanitize_shortcut_name(shortcut_display_name(rq.instance_name, world_name));
  // A leading dot would hide the file on Linux.
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  // Removing the dots can leave nothing, so the fallback has to come after that loop.
  if (name.empty()) name = std::string(kFallbackShortcutName);

  std::optional<std::filesystem::path> icon;
  if (rq.world) {
    auto made = world_icon(rq, world_dir, name);
    if (!made) return err(made.error());
    icon = std::move(made).value();
  }

  const PlayRequest play{rq.instance_id, rq.world};
  // A bare file name has no parent path and gives an empty working directory.
  const std::string working_dir = rq.executable.has_parent_path() ? rq.executable.parent_path().string() : "";
  const std::string description = shortcut_description(name, rq.world.has_value());
  auto shortcut_failed = [](ShortcutError e) { return CreateError{CreateError::Kind::Shortcut, {}, {}, std::move(e)}; };

  if (rq.form == ShortcutForm::ShellLink) {
    LinkFields fields{rq.executable, play.to_args(), working_dir, description, icon};
    if (auto w = write_shortcut_file(rq.desktop / (name + ".lnk"), fields); !w) return err(shortcut_failed(w.error()));
    return name;
  }
  DesktopEntryFields fields{name, description, rq.executable, play.to_args(), working_dir, icon};
  // The writer may settle on a numbered name such as "Alpha (2)", so its answer is returned rather
  // than `name`. The icon file and the description keep the name without the number.
  auto used = write_desktop_entry(rq.desktop, std::move(fields));
  if (!used) return err(shortcut_failed(used.error()));
  return std::move(used).value();
}

}  // namespace launcher_core::shortcut
