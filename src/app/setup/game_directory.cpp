/*
 * Settles which game directory this run uses and prepares the state that depends on it. An
 * installer marker beside the executable may first write its folder into the settings; the
 * directory is then chosen from the environment, the settings or the data folder and stored in the
 * state, where the instance migration reads it. The steps therefore need this order: marker,
 * directory, layout. They share the SetupContext, and each returns success, with marker and
 * directory problems at most logged.
 */
#include "app/setup/game_directory.h"

#include <cstdlib>
#include <system_error>

#include "app/logging.h"
#include "app/services/images.h"
#include "app/services/instance_jobs.h"
#include "app/services/instances.h"
#include "core/config/settings_store.h"
#include "core/fs/json_read.h"
#include "core/jobs/holds.h"
#include "core/jobs/turns.h"
#include "core/sync/library.h"
#include "core/text/unicode.h"
#include "platform/folders.h"

namespace launcher_app::setup {

namespace stdfs = std::filesystem;
using launcher_core::ok_unit;
using launcher_core::Status;

namespace {

constexpr std::string_view kLib = "launcher_app_lib::lib";
constexpr std::string_view kInstaller = "launcher_app_lib::installer";

// UTF-16 LE to UTF-8; none for an unpaired surrogate.
std::optional<std::string> utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  // Takes one two-byte unit per turn; a lone last byte would be skipped silently, so the caller
  // refuses odd lengths beforehand.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      char32_t lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written below as F0 9F 98 80. The extra step of 2 keeps the low half from being
      // read again as an unpaired one.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// A usable game directory value: not empty and absolute.
bool usable_dir(std::string_view value) { return !value.empty() && stdfs::path(value).is_absolute(); }

}  // namespace

// Accepts only an even-sized text with the FF FE byte order mark, a mode before the first line
// feed and an absolute folder after it. Anything else gives none, never a half-filled marker.
std::optional<SetupMarker> parse_setup_marker(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
  if (static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) return std::nullopt;
  auto text = utf16le_to_utf8(bytes.substr(2));
  if (!text) return std::nullopt;
  const auto lf = text->find('\n');
  if (lf == std::string::npos) return std::nullopt;
  const std::string_view mode = launcher_core::text::trim(std::string_view(*text).substr(0, lf));
  const std::string folder(launcher_core::text::trim(std::string_view(*text).substr(lf + 1)));
  SetupMarker marker;
  if (mode == "default") marker.mode = SetupMarker::Mode::Default;
  else if (mode == "selected") marker.mode = SetupMarker::Mode::Selected;
  else return std::nullopt;
  // The explicit length 3 is needed because the set starts with NUL; as a plain C string it would
  // be empty and match nothing. A line break left inside the folder refuses the marker.
  if (folder.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
  if (!stdfs::path(folder).is_absolute()) return std::nullopt;
  marker.folder = folder;
  return marker;
}

// An unusable value is logged and falls through to the next source, so an empty variable still
// lets the setting win. from_env is true only when the variable's value was really taken.
GameDirChoice choose_game_directory(const char* env_value, const std::optional<std::string>& setting,
                                    const stdfs::path& data_dir) {
  if (env_value != nullptr) {
    if (usable_dir(env_value)) return {stdfs::path(env_value), true};
    log_warn(kLib, "QORN_GAME_DIR 为空或不是绝对路径，不用它", {debug_field("value", env_value)});
  }
  if (setting) {
    if (usable_dir(*setting)) return {stdfs::path(*setting), false};
    log_warn(kLib, "设置里的游戏目录为空或不是绝对路径，不用它", {debug_field("value", *setting)});
  }
  return {data_dir / "minecraft", false};
}

Status<std::string> installer_marker_step(SetupContext& s) {
  if (s.app.portable) return ok_unit();
  auto exe = launcher_platform::executable_path();
  if (!exe) return ok_unit();
  const stdfs::path marker_path = exe.value().parent_path() / kSetupMarkerName;
  auto bytes = launcher_core::fs::read_file_if_exists(marker_path);
  if (!bytes || !bytes.value()) return ok_unit();
  // A marker that does not parse changes no setting, yet is still removed below.
  if (auto marker = parse_setup_marker(*bytes.value())) {
    auto settings = s.state.settings->snapshot();
    bool set = false;
    if (marker->mode == SetupMarker::Mode::Selected) {
      set = true;
    } else {
      std::error_code ec;
      // Default mode yields to what is already there: a directory in the settings or an existing
      // "minecraft" folder in the data folder keeps the marker's folder out. Selected mode
      // replaces the setting regardless.
      set = !settings.game.directory && !stdfs::is_directory(s.state.data_dir / "minecraft", ec);
    }
    if (set) {
      auto saved = s.state.settings->update([&](launcher_core::config::Settings& st) { st.game.directory = marker->folder; });
      if (!saved) {
        log_warn(kInstaller, "无法保存安装时选择的游戏目录", {debug_field("error", saved.error().to_string())});
        // Returning before the removal keeps the marker, so the choice is not lost and a later run
        // can try again.
        return ok_unit();
      }
    }
  }
  std::error_code ec;
  // Once handled, the marker has to go: a Selected one left behind would overwrite a directory set
  // later.
  stdfs::remove(marker_path, ec);
  if (ec) log_warn(kInstaller, "无法清除安装器游戏目录标记", {debug_field("error", ec.message())});
  return ok_unit();
}

Status<std::string> game_directory_step(SetupContext& s) {
  // Portable mode passes null, so the variable is not even looked at.
  const char* env = s.app.portable ? nullptr : std::getenv("QORN_GAME_DIR");
  const auto choice = choose_game_directory(env, s.state.settings->snapshot().game.directory, s.state.data_dir);
  s.state.game_dir_from_env = choice.from_env;
  log_info(kLib, "游戏目录", {debug_field("dir", choice.dir.string()), {"from_env", choice.from_env ? "true" : "false"}});
  s.state.game_dir.set(choice.dir);
  return ok_unit();
}

Status<std::string> instance_layout_step(SetupContext& s) {
  services::migrate_instances_at_startup(s.state.game_dir.get(), s.state.own_work.get(), s.in.stopping);
  return ok_unit();
}

// Each call makes new objects, so a second one would part holders of the old turns and locks from
// later users, who would no longer exclude each other.
Status<std::string> instance_services_step(SetupContext& s) {
  s.state.turns = std::make_shared<launcher_core::jobs::GameDirTurns>();
  s.state.holds = launcher_core::jobs::PathHolds::create();
  s.state.images = std::make_shared<services::ImageTokens>();
  s.state.sync_locks = std::make_shared<launcher_core::sync::LibraryLocks>();
  return ok_unit();
}

}  // namespace launcher_app::setup
