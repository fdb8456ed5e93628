#include "app/earlier_data_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/auth/accounts_file.h"
#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"
#include "core/config/ui_prefs.h"
#include "core/discover/favorites.h"
#include "core/external/roots_file.h"
#include "core/fs/read_file.h"
#include "core/instance/config.h"
#include "core/java/prefs/prefs.h"
#include "core/sync/library.h"

namespace launcher_app {
namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;
using launcher_core::ShownText;

namespace {

// The launcher's records here are small; anything larger is not the launcher's, so it counts as
// the player's.
constexpr size_t kReadCap = 4 * 1024 * 1024;
// Names told of one kind at most; more are told as "…".
constexpr size_t kToldNames = 8;

// ".qorn-" names: the launcher's notes and work names.
bool is_work_name(std::string_view name) { return name.starts_with(".qorn-"); }

// The names in `dir`, sorted; none when it cannot be listed.
std::optional<std::vector<std::string>> entries_of(const stdfs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path().filename().string());
  if (ec) return std::nullopt;
  std::sort(out.begin(), out.end());
  return out;
}

// At most kToldNames names, then "…".
void add_name(std::vector<std::string>& names, std::string name) {
  if (names.size() < kToldNames) names.push_back(std::move(name));
  else if (names.size() == kToldNames) names.emplace_back("…");
}

// The folder's settings record: none when there is no file; a file that cannot be read or is
// damaged answers an error.
enum class SettingsFile { Missing, Unreadable };
std::variant<launcher_core::config::Settings, SettingsFile> read_settings(const stdfs::path& folder) {
  auto bytes = lfs::read_regular_file(folder / launcher_core::config::kSettingsFileName, kReadCap);
  if (!bytes) return bytes.error().kind == lfs::ReadFileError::Kind::NotFound ? SettingsFile::Missing : SettingsFile::Unreadable;
  auto settings = launcher_core::config::settings_from_document(*bytes);
  if (!settings) return SettingsFile::Unreadable;
  return launcher_core::config::normalize(std::move(settings).value());
}

// Whether `dir` (an entry of `instances`) is the record a linked folder keeps of one of its
// versions: nothing in it but the launcher's own folder, whose record names the link. The game
// files are the other launcher's; the record is made again when the folder is linked again.
bool is_linked_version(const stdfs::path& dir) {
  const auto names = entries_of(dir);
  if (!names || *names != std::vector<std::string>{std::string(launcher_core::instance::kOwnFolder)}) return false;
  if (!is_real_dir(dir / launcher_core::instance::kOwnFolder)) return false;
  auto record = launcher_core::instance::read_instance_config(dir / launcher_core::instance::kOwnFolder /
                                                              launcher_core::instance::kConfigFileName);
  return record && record.value() && record.value()->link.has_value();
}

ShownText with_hint(ShownText text, std::string_view hint) {
  text.words += hint;
  return text;
}

// One reading of the folder: what is the player's, and what is told in which order.
class Reading {
 public:
  Reading(stdfs::path folder, const std::vector<std::string_view>& own, InterimKind kind)
      : folder_(std::move(folder)), own_(own), kind_(kind) {}

  InterimFolder read() {
    const auto names = entries_of(folder_);
    if (!names) {
      add_name(out_.unknown, ".");
      return std::move(out_);
    }
    for (const auto& name : *names) top_entry(name);
    for (auto* part : {&settings_, &linked_, &java_, &versions_, &favorites_, &ui_prefs_, &java_choices_, &shared_})
      if (*part) out_.not_kept.push_back(std::move(**part));
    return std::move(out_);
  }

 private:
  void unknown(const std::string& rel) { add_name(out_.unknown, rel); }

  // The bytes of the launcher's record `name`; none (and named as the player's) when it is
  // there but cannot be read; an empty text when it is missing.
  std::optional<std::string> record(const std::string& name) {
    auto bytes = lfs::read_regular_file(folder_ / name, kReadCap);
    if (bytes) return std::move(*bytes);
    if (bytes.error().kind == lfs::ReadFileError::Kind::NotFound) return std::string();
    unknown(name);
    return std::nullopt;
  }

  void top_entry(const std::string& name) {
    if (is_own_name(own_, name)) return;
    // The player's records are kept in the data folder alone.
    if (kind_ == InterimKind::LocalData) return unknown(name);
    if (name == launcher_core::config::kSettingsFileName) return settings();
    if (name == launcher_core::auth::kAccountsFileName) return accounts();
    if (name == launcher_core::external::kLinkedRootsFile) return linked();
    if (name == "favorites.json") return favorites(name);
    if (name == launcher_core::config::kUiPrefsFileName) return ui_prefs(name);
    if (name == "java.json") return java_choices(name);
    if (name == "minecraft") return game_folder();
    unknown(name);
  }

  void settings() {
    const auto settings = read_settings(folder_);
    if (std::holds_alternative<SettingsFile>(settings)) {
      if (std::get<SettingsFile>(settings) == SettingsFile::Unreadable) unknown(launcher_core::config::kSettingsFileName);
      return;
    }
    const auto& read = std::get<launcher_core::config::Settings>(settings);
    if (read.game.directory) out_.accounts_or_instances = true;
    else if (read != launcher_core::config::normalize(launcher_core::config::Settings{}))
      settings_ = launcher_core::shown_text("改过的设置（请重新设置）", "app.earlierData.notKept.settings");
  }

  void accounts() {
    const std::string name(launcher_core::auth::kAccountsFileName);
    const auto bytes = record(name);
    if (!bytes) return;
    auto accounts = launcher_core::json::from_json_lenient<launcher_core::auth::AccountsFile>(*bytes);
    if (!accounts) unknown(name);
    else if (!accounts->accounts.empty()) out_.accounts_or_instances = true;
  }

  void linked() {
    const std::string name(launcher_core::external::kLinkedRootsFile);
    if (!record(name)) return;
    std::vector<std::string> roots;
    for (const auto& root : launcher_core::external::load_linked_roots(folder_ / name)) add_name(roots, root.path);
    if (!roots.empty())
      linked_ = with_hint(launcher_core::listed_text("挂上的目录 ", "app.earlierData.notKept.linked", "roots", roots), "（请重新挂上）");
  }

  void favorites(const std::string& name) {
    const auto bytes = record(name);
    if (!bytes || bytes->empty()) return;
    const auto read = launcher_core::discover::read_favorites_text(*bytes);
    if (!read) return unknown(name);
    std::vector<std::string> titles;
    for (const auto& f : read.value()) add_name(titles, f.hit.title.empty() ? f.hit.project_id : f.hit.title);
    if (!titles.empty())
      favorites_ = with_hint(launcher_core::listed_text("收藏的 ", "app.earlierData.notKept.favorites", "favorites", titles),
                             "（请重新收藏）");
  }

  void ui_prefs(const std::string& name) {
    const auto bytes = record(name);
    if (!bytes || bytes->empty()) return;
    if (!launcher_core::config::ui_prefs_from_bytes(*bytes).empty())
      ui_prefs_ = launcher_core::shown_text("界面的偏好（界面语言等，请重新设置）", "app.earlierData.notKept.uiPrefs");
  }

  void java_choices(const std::string& name) {
    const auto bytes = record(name);
    if (!bytes || bytes->empty()) return;
    const auto read = launcher_core::java::prefs::parse_java_prefs(*bytes);
    if (!read) return unknown(name);
    std::vector<std::string> folders;
    std::set<stdfs::path> seen;
    for (const auto& dir : read.value().manual)
      if (seen.insert(dir).second) add_name(folders, dir.string());
    for (const auto& [major, dir] : read.value().defaults)
      if (seen.insert(dir).second) add_name(folders, dir.string());
    if (!folders.empty())
      java_choices_ = with_hint(launcher_core::listed_text("Java 的选择 ", "app.earlierData.notKept.javaChoices", "javaFolders", folders),
                                "（手动添加的目录和选定的默认 Java，请重新选）");
  }

  // The names in the folder `rel` that are told of it; the folder named as the player's when it
  // is not a real folder or cannot be listed.
  std::optional<std::vector<std::string>> listed(const std::string& rel) {
    const auto names = is_real_dir(folder_ / rel) ? entries_of(folder_ / rel) : std::nullopt;
    if (!names) unknown(rel);
    return names;
  }

  void game_folder() {
    const auto names = listed("minecraft");
    if (!names) return;
    for (const auto& name : *names) {
      const std::string rel = "minecraft/" + name;
      if (name == ".qorn-java") java_ = downloaded(rel, "下载的 Java ", "app.earlierData.notKept.java", "javas", "");
      else if (is_work_name(name) || name == "libraries" || name == "assets") continue;  // fetched again when needed
      else if (name == "versions")
        versions_ = downloaded(rel, "下载的游戏版本 ", "app.earlierData.notKept.versions", "versions", "（用到时会再下载）");
      else if (name == "instances") instances(rel);
      else if (name == launcher_core::instance::kOwnFolder) own_folder(rel);
      else unknown(rel);
    }
  }

  std::optional<ShownText> downloaded(const std::string& rel, std::string_view before, std::string key, const std::string& arg,
                                      std::string_view hint) {
    const auto names = listed(rel);
    if (!names) return std::nullopt;
    std::vector<std::string> told;
    for (const auto& name : *names)
      if (!name.starts_with(".")) add_name(told, name);
    if (told.empty()) return std::nullopt;
    return with_hint(launcher_core::listed_text(before, std::move(key), arg, told), hint);
  }

  void instances(const std::string& rel) {
    const auto names = listed(rel);
    if (!names) return;
    for (const auto& name : *names)
      if (!is_work_name(name) && !is_linked_version(folder_ / rel / name)) out_.accounts_or_instances = true;
  }

  // The game folder's own folder: the notes of its jobs, and the shared library.
  void own_folder(const std::string& rel) {
    const auto names = listed(rel);
    if (!names) return;
    for (const auto& name : *names) {
      if (is_work_name(name) || name == "job-notes") continue;
      if (name == "shared") shared_library(rel + "/" + name);
      else unknown(rel + "/" + name);
    }
  }

  // The shared library's records are told; a pack in it is the player's.
  void shared_library(const std::string& rel) {
    const auto names = listed(rel);
    if (!names) return;
    std::vector<std::string> records;
    for (const auto& name : *names) {
      if (is_work_name(name)) continue;
      if (name == launcher_core::sync::kOptionsFile || name == launcher_core::sync::kServersFile ||
          name == launcher_core::sync::kCommandsFile || name == launcher_core::sync::kHotbarFile ||
          name == launcher_core::sync::kPackManifestFile) {
        add_name(records, name);
      } else if (name == "resourcepacks" || name == "shaderpacks") {
        const auto packs = listed(rel + "/" + name);
        if (packs)
          for (const auto& pack : *packs)
            if (!is_work_name(pack)) unknown(rel + "/" + name + "/" + pack);
      } else {
        unknown(rel + "/" + name);
      }
    }
    if (!records.empty())
      shared_ = with_hint(launcher_core::listed_text("共享库里的 ", "app.earlierData.notKept.shared", "shared", records),
                          "（服务器、共享的游戏选项和命令记录等，请重新添加）");
  }

  const stdfs::path folder_;
  const std::vector<std::string_view>& own_;
  const InterimKind kind_;
  InterimFolder out_;
  std::optional<ShownText> settings_, linked_, java_, versions_, favorites_, ui_prefs_, java_choices_, shared_;
};

}  // namespace

bool is_real_dir(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_missing(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

InterimFolder read_interim_folder(const stdfs::path& folder, const std::vector<std::string_view>& own, InterimKind kind) {
  return Reading(folder, own, kind).read();
}

ShownText not_kept_text(const std::vector<ShownText>& parts) {
  ShownText out("", launcher_core::LocalText{"app.earlierData.notKept.list." + std::to_string(parts.size()), {}});
  for (size_t i = 0; i < parts.size(); ++i) {
    out.words += (i == 0 ? "" : "；") + parts[i].words;
    for (const auto& [name, value] : parts[i].text.args) out.text.args[name] = value;
    for (const auto& [name, list] : parts[i].text.lists) out.text.lists[name] = list;
    const std::string slot = "p" + std::to_string(i + 1);
    out.text.args[slot + "Key"] = parts[i].text.key;
    out.text.args[slot] = parts[i].words;
  }
  return out;
}

}  // namespace launcher_app
