#include "app/earlier_data_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/auth/accounts_file.h"
#include "core/config/normalize.h"
#include "core/config/settings_json.h"
#include "core/config/settings_store.h"
#include "core/external/roots_file.h"
#include "core/fs/read_file.h"
#include "core/instance/config.h"

namespace launcher_app {
namespace stdfs = std::filesystem;
namespace lfs = launcher_core::fs;
using launcher_core::ShownText;

namespace {

// accounts.json and settings.json are small; anything larger is not the launcher's, so it counts
// as the player's.
constexpr size_t kReadCap = 4 * 1024 * 1024;
// Names told of one kind at most; more are told as "…".
constexpr size_t kToldNames = 8;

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
  std::error_code ec;
  size_t entries = 0;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (++entries > 1 || it->path().filename() != launcher_core::instance::kOwnFolder) return false;
  }
  if (ec || entries != 1 || !is_real_dir(dir / launcher_core::instance::kOwnFolder)) return false;
  auto record = launcher_core::instance::read_instance_config(dir / launcher_core::instance::kOwnFolder /
                                                              launcher_core::instance::kConfigFileName);
  return record && record.value() && record.value()->link.has_value();
}

// The names in `dir` that are not the launcher's work names (".…"), at most kToldNames and "…".
std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  if (!is_real_dir(dir)) return out;
  std::error_code ec;
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    if (out.size() == kToldNames) {
      out.emplace_back("…");
      break;
    }
    out.push_back(name);
  }
  std::sort(out.begin(), out.end() - (out.size() > kToldNames ? 1 : 0));
  return out;
}

}  // namespace

bool is_real_dir(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_missing(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

bool holds_players_work(const stdfs::path& folder) {
  if (auto bytes = lfs::read_regular_file(folder / std::string(launcher_core::auth::kAccountsFileName), kReadCap)) {
    auto accounts = launcher_core::json::from_json_lenient<launcher_core::auth::AccountsFile>(*bytes);
    if (!accounts || !accounts->accounts.empty()) return true;
  } else if (bytes.error().kind != lfs::ReadFileError::Kind::NotFound) {
    return true;
  }
  const auto settings = read_settings(folder);
  if (std::holds_alternative<SettingsFile>(settings)) {
    if (std::get<SettingsFile>(settings) == SettingsFile::Unreadable) return true;
  } else if (std::get<launcher_core::config::Settings>(settings).game.directory) {
    return true;
  }
  const stdfs::path game = folder / "minecraft";
  if (is_missing(game)) return false;
  if (!is_real_dir(game)) return true;
  const stdfs::path instances = game / "instances";
  if (is_missing(instances)) return false;
  if (!is_real_dir(instances)) return true;
  std::error_code ec;
  for (stdfs::directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".qorn-") && !is_linked_version(it->path())) return true;
  }
  return static_cast<bool>(ec);
}

std::vector<ShownText> not_kept_in(const stdfs::path& folder) {
  std::vector<ShownText> out;
  if (const auto settings = read_settings(folder); std::holds_alternative<launcher_core::config::Settings>(settings)) {
    if (std::get<launcher_core::config::Settings>(settings) != launcher_core::config::normalize(launcher_core::config::Settings{}))
      out.push_back(launcher_core::shown_text("改过的设置（请重新设置）", "app.earlierData.notKept.settings"));
  }
  std::vector<std::string> roots;
  for (const auto& root : launcher_core::external::load_linked_roots(folder / launcher_core::external::kLinkedRootsFile)) {
    if (roots.size() == kToldNames) {
      roots.emplace_back("…");
      break;
    }
    roots.push_back(root.path);
  }
  if (!roots.empty()) {
    ShownText linked = launcher_core::listed_text("挂上的目录 ", "app.earlierData.notKept.linked", "roots", roots);
    linked.words += "（请重新挂上）";
    out.push_back(std::move(linked));
  }
  if (auto javas = names_in(folder / "minecraft/.qorn-java"); !javas.empty())
    out.push_back(launcher_core::listed_text("下载的 Java ", "app.earlierData.notKept.java", "javas", javas));
  if (auto versions = names_in(folder / "minecraft/versions"); !versions.empty()) {
    ShownText downloaded = launcher_core::listed_text("下载的游戏版本 ", "app.earlierData.notKept.versions", "versions", versions);
    downloaded.words += "（用到时会再下载）";
    out.push_back(std::move(downloaded));
  }
  return out;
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
